/*
 * Turns the argument vector into CommandLineOptions in one left-to-right walk, and builds the
 * usage text. Two constant tables drive the walk. Flag rows store a fixed bool through a member
 * pointer, and text rows let the next argument replace a string field. -o/--output (which appends)
 * and --split (checked by parseSplit) sit outside the tables. parseCommandLine tries each argument
 * as help, then flag, then value-taking option, then unknown dash option, and otherwise keeps it
 * as an input path. The first failure stops the walk with a message, and fields set by earlier
 * arguments keep their values.
 */
#include "app/options.h"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string_view>

#include "platform/one_line_text.h"
#include "platform/text.h"

namespace zelvatrin {
namespace {

// One valueless option: its exact spelling, the bool member it writes and the value written. This
// lets --ca-correction and --no-ca-correction share one field with opposite values.
struct FlagOption {
  std::string_view name;
  // Pointer to member, so one table row writes the same field of whichever CommandLineOptions
  // object the walk is filling, through options.*field.
  bool CommandLineOptions::*field;
  bool value;
};

// Options that take no value. -h/--help is handled apart because it ends the walk.
constexpr std::array<FlagOption, 9> kFlagOptions{{
    {"--check", &CommandLineOptions::check, true},
    {"--verify-only", &CommandLineOptions::verifyOnly, true},
    {"--no-precheck", &CommandLineOptions::noPrecheck, true},
    {"--ca-correction", &CommandLineOptions::caCorrection, true},
    {"--no-ca-correction", &CommandLineOptions::caCorrection, false},
    {"-f", &CommandLineOptions::force, true},
    {"--force", &CommandLineOptions::force, true},
    {"-q", &CommandLineOptions::quiet, true},
    {"--quiet", &CommandLineOptions::quiet, true},
}};

// One option that takes a text value: the spelling matched exactly, the string member its value
// replaces, and the start of the message given when no value follows.
struct TextOption {
  std::string_view name;
  std::string CommandLineOptions::*field;
  std::string_view missingPrefix;  // the option as typed follows it in the error text
};

// Options whose value replaces one text field; the last one given wins.
constexpr std::array<TextOption, 7> kTextOptions{{
    {"-d", &CommandLineOptions::inputDir, "Missing directory path after "},
    {"--input-dir", &CommandLineOptions::inputDir, "Missing directory path after "},
    {"--input-list", &CommandLineOptions::inputList, "Missing file path after "},
    {"--progress-file", &CommandLineOptions::progressFile, "Missing file path after "},
    {"--cancel-file", &CommandLineOptions::cancelFile, "Missing file path after "},
    {"--status-file", &CommandLineOptions::statusFile, "Missing file path after "},
    {"--software", &CommandLineOptions::software, "Missing string argument after "},
}};

// Message prefix for -o/--output and --split, which have no TextOption row to supply their own.
constexpr std::string_view kMissingArgument = "Missing argument after ";

bool isHelp(std::string_view argument) { return argument == "-h" || argument == "--help"; }
bool isOutput(std::string_view argument) { return argument == "-o" || argument == "--output"; }

// Linear search with exact, case-sensitive comparison; null when nothing matches. So -H, --HELP
// and bundled forms such as -fq find no row and later fall to the unknown-option branch.
const FlagOption* findFlag(std::string_view argument) {
  for (const auto& option : kFlagOptions) {
    if (option.name == argument) return &option;
  }
  return nullptr;
}

// Also used by takesValue and missingValueText. A row added to kTextOptions therefore becomes
// value-taking, gets its missing-value message and is applied, with no other change.
const TextOption* findTextOption(std::string_view argument) {
  for (const auto& option : kTextOptions) {
    if (option.name == argument) return &option;
  }
  return nullptr;
}

// Reads the count the way std::stoi does (white space, sign, digits, rest ignored), which is
// what the plug-in has always been able to rely on; the conversion's exceptions stop here.
bool parseSplit(const std::string& value, std::uint32_t& split, std::string& error) {
  // Stays 0 only if the conversion throws, and both catch branches return before it is read.
  int number = 0;
  try {
    // Examples: " 2" and "0004" read as 2 and 4, and "8.9" as 8. Empty, blank or "+" text has no
    // digits and throws invalid_argument. "2147483648" does not fit an int and throws
    // out_of_range.
    number = std::stoi(value);
  } catch (const std::invalid_argument&) {
    error = "Invalid integer for --split";
    return false;
  } catch (const std::out_of_range&) {
    error = "Invalid integer for --split";
    return false;
  }
  // The range test runs after conversion, so 0, negatives and 2147483647 get the range message
  // rather than the integer one. split is written only on success, so a failed value leaves any
  // earlier --split or the default 0.
  if (number != 1 && number != 2 && number != 4 && number != 8) {
    error = "--split value must be 1, 2, 4, or 8";
    return false;
  }
  split = static_cast<std::uint32_t>(number);
  return true;
}

// The Software text lands in a TIFF ASCII tag, on the banner and in the engine alike, so it
// is made one printable line here, once: bytes that are no UTF-8 become U+FFFD, and each
// control character a space, as a tab or a line break reads to whoever typed it.
std::string softwareLine(const std::string& value) {
  // An empty value skips the UTF-8/wide round trip and goes straight to oneLineText; the tests
  // show --software "" is stored as an empty text.
  return oneLineText(value.empty() ? value : wideToUtf8(utf8ToWide(value)), ' ');
}

// Applies an option that takes the argument after it; false with `error` set on failure.
bool applyValueOption(const std::string& option, const std::string& value,
                      CommandLineOptions& options, std::string& error) {
  // Outputs accumulate in command-line order. The value is taken as it stands even when it looks
  // like an option, so -o --quiet stores "--quiet".
  if (isOutput(option)) {
    options.outputs.push_back(value);
    return true;
  }
  // Returns parseSplit's result directly, so its error text reaches parseCommandLine unchanged.
  if (option == "--split") return parseSplit(value, options.split, error);
  // Reached only after takesValue accepted the option. Having ruled out -o and --split, it must be
  // a table row, so text is not null here.
  const TextOption* text = findTextOption(option);
  // Only the Software field goes through softwareLine; every other text field keeps the argument
  // byte for byte, an empty one included.
  options.*(text->field) =
      text->field == &CommandLineOptions::software ? softwareLine(value) : value;
  return true;
}

// Decides whether the following argument is consumed as a value. It must stay in step with
// applyValueOption, which assumes every option passing here other than -o and --split is in
// kTextOptions.
bool takesValue(std::string_view argument) {
  return isOutput(argument) || argument == "--split" || findTextOption(argument) != nullptr;
}

// For example "-d" yields "Missing directory path after -d", while "--split" has no row and yields
// "Missing argument after --split".
std::string missingValueText(std::string_view option) {
  const TextOption* text = findTextOption(option);
  const std::string_view prefix = text != nullptr ? text->missingPrefix : kMissingArgument;
  return std::string(prefix) + std::string(option);
}

}  // namespace

bool parseCommandLine(const std::vector<std::string>& arguments, CommandLineOptions& options,
                      std::string& error) {
  // With only argument 0, or an empty vector, the run asks for help. The loop below starts at 1,
  // so argument 0 is never parsed as an option or input.
  if (arguments.size() < 2) {
    options.help = true;
    return true;
  }
  for (std::size_t index = 1; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    // Help returns at once, so later arguments, even invalid ones, are never examined. An invalid
    // argument before it still fails first.
    if (isHelp(argument)) {
      options.help = true;
      return true;
    }
    // Flags are tried before value options, and both before the dash test, so an exact table
    // spelling always wins over the unknown-option branch.
    if (const FlagOption* flag = findFlag(argument)) {
      options.*(flag->field) = flag->value;
    } else if (takesValue(argument)) {
      // A value option given as the last argument fails with its own missing-value text, e.g. "-o
      // out.nefx -o" fails on the second -o.
      if (index + 1 >= arguments.size()) {
        error = missingValueText(argument);
        return false;
      }
      // Advancing here consumes the value, so the loop never reads it again as an option or input.
      ++index;
      if (!applyValueOption(argument, arguments[index], options, error)) return false;
    } else if (!argument.empty() && argument.front() == '-') {
      error = "Unknown option: " + argument;
      return false;
    } else {
      // Everything else is an input path, kept in command-line order with duplicates.
      options.inputs.push_back(argument);
    }
  }
  return true;
}

// Each option line pads its description to start at the thirtieth column, which the tests check. A
// new or reworded line has to keep that alignment and match the byte-for-byte expected text.
std::string usageText(const std::string& programName) {
  const std::string run = "  " + programName;
  std::string text;
  text += "Zelvatrin - Standalone CLI Wrapper for Nikon Pixel Shift (.NEF -> .NEFX)\n";
  text += "\n";
  text += "Usage:\n";
  text += run + " -o <output.nefx> [options] <frame1.NEF> <frame2.NEF> ...\n";
  text += run + " -o <output.nefx> [options] -d <input_folder>\n";
  text += run + " -o <output.nefx> [options] --input-list <paths.txt>\n";
  text += run + " --verify-only --input-list <paths.txt>\n";
  text += run + " --check\n";
  text += "\n";
  text += "Supported Frame Modes (input_count -> output_count):\n";
  text += "   4 .NEF -> 1 .NEFX\n";
  text += "   8 .NEF -> 1 .NEFX (full 8-shot) or 2 .NEFX (2 x 4-shot)\n";
  text += "  16 .NEF -> 1 .NEFX (full 16-shot) or 4 .NEFX (4 x 4-shot)\n";
  text += "  32 .NEF -> 1 .NEFX (full 32-shot), 2 .NEFX (2 x 16-shot),\n";
  text += "             4 .NEFX (4 x 8-shot),  or 8 .NEFX (8 x 4-shot)\n";
  text += "\n";
  text += "Options:\n";
  text += "  -o, --output <path.nefx>   Output .NEFX path (repeat 2/4/8 times, or use --split)\n";
  text +=
      "      --split <1|2|4|8>      Split sequence into N sub-merged .NEFX files (default: 1)\n";
  text +=
      "  -d, --input-dir <dir>      Collect all .NEF files from <dir> in sorted filename order\n";
  text += "      --input-list <file>    Read newline-delimited UTF-8 .NEF file paths from <file>\n";
  text += "      --verify-only          Validate Nikon Pixel Shift MakerNote metadata and exit\n";
  text += "      --no-precheck          Skip MakerNote Tag 0x005E pre-flight validation\n";
  // The doubled backslashes print the two characters \t, not a tab, so the line holds no tab
  // character.
  text +=
      "      --progress-file <file> Write real-time progress (<pct>\\t<job>\\t<total>) to <file>\n";
  text += "      --cancel-file <file>   Abort cleanly if <file> appears during synthesis\n";
  text += "      --status-file <file>   Write structured UTF-8 status report to <file>\n";
  text +=
      "      --ca-correction        Enable lateral chromatic aberration correction (default: ON)\n";
  text += "      --no-ca-correction     Disable lateral chromatic aberration correction\n";
  text +=
      "      --software <str>       TIFF Tag 0x0131 Software string (default: \"NX Studio 1.11\")\n";
  text += "  -f, --force                Overwrite existing output .NEFX file(s)\n";
  text += "  -q, --quiet                Suppress progress bar output\n";
  text +=
      "      --check                Verify bundled PixelShiftCombine library and prm.bin paths\n";
  text += "  -h, --help                 Show this help message\n";
  return text;
}

}  // namespace zelvatrin
