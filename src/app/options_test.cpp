/*
 * Pins down parseCommandLine and usageText with Google Test. Each parser test builds a fresh
 * CommandLineOptions and error string. withProgram prepends argument 0 because the parser skips
 * it. Each test checks the return value, the exact error text and the fields set. Table-driven
 * tests loop over cases under SCOPED_TRACE so a failure names its input. The usage tests compare
 * the whole text byte for byte, then split it into lines to check the column layout and how the
 * program name is placed.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace zelvatrin {
namespace {

using Arguments = std::vector<std::string>;

// Lets each case list only the arguments the parser reads, with a fixed program name in front.
Arguments withProgram(Arguments rest) {
  rest.insert(rest.begin(), "zelvatrin");
  return rest;
}

// One failing command line, without argument 0, paired with the exact message expected.
struct ErrorCase {
  Arguments arguments;  // after argument 0
  std::string error;
};

// Covers every missing-value message, both split errors and a range of unknown-option spellings.
// The last three cases show that the first bad argument decides the message. They also show that a
// trailing -o after a valid -o pair still fails as missing its value.
TEST(ParseCommandLine, ReportsTheFirstErrorWithItsExactText) {
  const std::string badSplit = "--split value must be 1, 2, 4, or 8";
  const std::string notInteger = "Invalid integer for --split";
  // The split boundaries: "2147483648" is one past the largest int and "-2147483649" one below the
  // smallest, so conversion throws and the integer message is expected. "2147483647" converts and
  // then fails the 1/2/4/8 check.
  const std::vector<ErrorCase> cases = {
      {{"-o"}, "Missing argument after -o"},
      {{"--output"}, "Missing argument after --output"},
      {{"--split"}, "Missing argument after --split"},
      {{"--split", "3"}, badSplit},
      {{"--split", "0"}, badSplit},
      {{"--split", "-1"}, badSplit},
      {{"--split", "16"}, badSplit},
      {{"--split", "-4"}, badSplit},
      {{"--split", "x"}, notInteger},
      {{"--split", ""}, notInteger},
      {{"--split", "   "}, notInteger},
      {{"--split", "+"}, notInteger},
      {{"--split", "99999999999"}, notInteger},
      {{"--split", "2147483648"}, notInteger},
      {{"--split", "-2147483649"}, notInteger},
      {{"--split", "2147483647"}, badSplit},
      {{"-d"}, "Missing directory path after -d"},
      {{"--input-dir"}, "Missing directory path after --input-dir"},
      {{"--input-list"}, "Missing file path after --input-list"},
      {{"--progress-file"}, "Missing file path after --progress-file"},
      {{"--cancel-file"}, "Missing file path after --cancel-file"},
      {{"--status-file"}, "Missing file path after --status-file"},
      {{"--software"}, "Missing string argument after --software"},
      {{"--bogus"}, "Unknown option: --bogus"},
      {{"-fq"}, "Unknown option: -fq"},
      {{"--split=4"}, "Unknown option: --split=4"},
      {{"--"}, "Unknown option: --"},
      {{"-"}, "Unknown option: -"},
      {{"-H"}, "Unknown option: -H"},
      {{"--HELP"}, "Unknown option: --HELP"},
      {{"--bogus", "--help"}, "Unknown option: --bogus"},
      {{"a.NEF", "--nope", "--also-bad"}, "Unknown option: --nope"},
      {{"-o", "out.nefx", "-o"}, "Missing argument after -o"},
  };
  // A new options object and error string per case keeps fields or text from one case leaking into
  // the next.
  for (const auto& testCase : cases) {
    SCOPED_TRACE(::testing::PrintToString(testCase.arguments));
    CommandLineOptions options;
    std::string error;
    EXPECT_FALSE(parseCommandLine(withProgram(testCase.arguments), options, error));
    EXPECT_EQ(error, testCase.error);
  }
}

struct SplitCase {
  std::string value;
  std::uint32_t split;
};

// Each value is accepted the way std::stoi reads it: leading white space and a plus sign are
// skipped, leading zeros dropped, and anything after the digits, such as ".9" or " and more",
// ignored.
TEST(ParseCommandLine, ReadsSplitLikeAStandardIntegerConversion) {
  const std::vector<SplitCase> cases = {
      {"1", 1},     {"2", 2},  {"4", 4},    {"8", 8},   {"2x", 2},         {" 2", 2},
      {"\t\n4", 4}, {"+8", 8}, {"0004", 4}, {"8.9", 8}, {"4 and more", 4},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.value);
    CommandLineOptions options;
    std::string error;
    EXPECT_TRUE(parseCommandLine(withProgram({"--split", testCase.value}), options, error));
    EXPECT_EQ(options.split, testCase.split);
    // The parser never writes error on success, so this checks it stays as the fresh empty string.
    EXPECT_EQ(error, "");
  }
}

// A single argument without a dash only adds an input. Every other field keeps the struct's
// initial value, where split 0 means no split was asked for.
TEST(ParseCommandLine, DefaultsMatchAnEmptyRequest) {
  CommandLineOptions options;
  std::string error;
  ASSERT_TRUE(parseCommandLine(withProgram({"a.NEF"}), options, error));
  EXPECT_EQ(options.inputs, Arguments{"a.NEF"});
  EXPECT_EQ(options.split, 0u);
  EXPECT_EQ(options.software, "NX Studio 1.11");
  EXPECT_TRUE(options.caCorrection);
  EXPECT_FALSE(options.force || options.quiet || options.check || options.verifyOnly ||
               options.noPrecheck || options.help);
}

// Gives each option once, mixing short and long spellings, and checks that every field received
// its value. Inputs placed after all options are still collected.
TEST(ParseCommandLine, SetsEveryFieldFromItsOptions) {
  CommandLineOptions options;
  std::string error;
  ASSERT_TRUE(parseCommandLine(withProgram({"-o",
                                            "a.nefx",
                                            "--output",
                                            "b.nefx",
                                            "--split",
                                            "2",
                                            "-d",
                                            "dir",
                                            "--input-list",
                                            "list.txt",
                                            "--progress-file",
                                            "p.txt",
                                            "--cancel-file",
                                            "c.txt",
                                            "--status-file",
                                            "s.txt",
                                            "--software",
                                            "Me",
                                            "--no-ca-correction",
                                            "-f",
                                            "-q",
                                            "--check",
                                            "--verify-only",
                                            "--no-precheck",
                                            "x.NEF",
                                            "y.NEF"}),
                               options, error));
  // The short and long output spellings feed one list, in the order given.
  EXPECT_EQ(options.outputs, (Arguments{"a.nefx", "b.nefx"}));
  EXPECT_EQ(options.split, 2u);
  EXPECT_EQ(options.inputDir, "dir");
  EXPECT_EQ(options.inputList, "list.txt");
  EXPECT_EQ(options.progressFile, "p.txt");
  EXPECT_EQ(options.cancelFile, "c.txt");
  EXPECT_EQ(options.statusFile, "s.txt");
  EXPECT_EQ(options.software, "Me");
  EXPECT_FALSE(options.caCorrection);
  EXPECT_TRUE(options.force && options.quiet && options.check && options.verifyOnly &&
              options.noPrecheck);
  EXPECT_FALSE(options.help);
  EXPECT_EQ(options.inputs, (Arguments{"x.NEF", "y.NEF"}));
}

// Values are taken as the next argument whatever they look like. -o --quiet twice stores "--quiet"
// twice as outputs, and --software "" stores an empty text. --input-dir and -d share one field, so
// "second" wins. The lone "" after the --quiet flag becomes an input, since only a leading dash
// marks an option.
TEST(ParseCommandLine, ValuesAreTakenVerbatimAndLongFormsMatchShortOnes) {
  CommandLineOptions options;
  std::string error;
  ASSERT_TRUE(parseCommandLine(
      withProgram({"-o", "--quiet", "--software", "", "--input-dir", "first", "-d", "second",
                   "--force", "--quiet", "", "-o", "--quiet", "--ca-correction"}),
      options, error));
  EXPECT_EQ(options.outputs, (Arguments{"--quiet", "--quiet"}));
  EXPECT_EQ(options.software, "");
  EXPECT_EQ(options.inputDir, "second");
  EXPECT_TRUE(options.force);
  EXPECT_TRUE(options.quiet);
  EXPECT_TRUE(options.caCorrection);
  EXPECT_EQ(options.inputs, Arguments{""});
}

// The text goes into a one-line TIFF ASCII tag: control characters read as the spaces they
// were meant as, bytes that are no UTF-8 become U+FFFD, everything else stays.
TEST(ParseCommandLine, SoftwareTextBecomesOnePrintableLine) {
  // The literals are split after a hex escape whose next letter is a hex digit, such as b or c;
  // otherwise the compiler would read that letter into the escape. "\r\n" turns into two spaces,
  // one per control character, and a UTF-8 sequence cut off at the end becomes a single U+FFFD,
  // written as EF BF BD.
  const struct {
    const char* name;
    std::string given;
    std::string kept;
  } cases[] = {
      {"plain text", "NX Studio 1.11", "NX Studio 1.11"},
      {"Chinese text", "尼康 软件 1.0", "尼康 软件 1.0"},
      {"a tab", "NX\tStudio", "NX Studio"},
      {"line breaks", "NX Studio\r\nCODE=0\n", "NX Studio  CODE=0 "},
      {"escape and delete",
       "a\x1B"
       "[2Jb\x7F",
       "a [2Jb "},
      {"C1 next line and the line separator",
       "a\xC2\x85"
       "b\xE2\x80\xA8"
       "c",
       "a b c"},
      {"a lone byte that is no UTF-8", "NX\xFFStudio", "NX\xEF\xBF\xBDStudio"},
      {"a cut sequence at the end", "NX\xE4\xB8", "NX\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandLineOptions options;
    std::string error;
    ASSERT_TRUE(parseCommandLine(withProgram({"--software", c.given}), options, error));
    EXPECT_EQ(options.software, c.kept);
  }
}

// Scalar options follow the last occurrence: split 8, status file "2", and CA correction off after
// three toggles. Inputs and outputs keep every occurrence, duplicates included.
TEST(ParseCommandLine, RepeatedOptionsFollowTheLastOrAccumulate) {
  CommandLineOptions options;
  std::string error;
  ASSERT_TRUE(
      parseCommandLine(withProgram({"--split", "4", "--split", "8", "--no-ca-correction",
                                    "--ca-correction", "--no-ca-correction", "a", "a", "-o", "o",
                                    "-o", "o", "--status-file", "1", "--status-file", "2"}),
                       options, error));
  EXPECT_EQ(options.split, 8u);
  EXPECT_FALSE(options.caCorrection);
  EXPECT_EQ(options.inputs, (Arguments{"a", "a"}));
  EXPECT_EQ(options.outputs, (Arguments{"o", "o"}));
  EXPECT_EQ(options.statusFile, "2");
}

// Help wins over anything after it, even an unknown option or an invalid split, and over valid
// flags before it. The error text stays empty in every case.
TEST(ParseCommandLine, HelpEndsParsingAtOnce) {
  const std::vector<Arguments> cases = {
      {}, {"-h"}, {"--help"}, {"-h", "--bogus"}, {"--check", "--help", "--split", "3"}};
  for (const auto& rest : cases) {
    SCOPED_TRACE(::testing::PrintToString(rest));
    CommandLineOptions options;
    std::string error;
    EXPECT_TRUE(parseCommandLine(withProgram(rest), options, error));
    EXPECT_TRUE(options.help);
    EXPECT_EQ(error, "");
  }
  CommandLineOptions options;
  std::string error;
  // An empty vector, without even argument 0, is treated the same as the program name alone.
  EXPECT_TRUE(parseCommandLine({}, options, error));
  EXPECT_TRUE(options.help);
}

// The walk stops at --bogus, so the status file given before it is kept and the cancel file given
// after it is never set. Options are therefore only partly filled after a failure.
TEST(ParseCommandLine, KeepsOptionsSeenBeforeTheFailingArgument) {
  CommandLineOptions options;
  std::string error;
  EXPECT_FALSE(
      parseCommandLine(withProgram({"--status-file", "s.txt", "--bogus", "--cancel-file", "c.txt"}),
                       options, error));
  EXPECT_EQ(options.statusFile, "s.txt");
  EXPECT_EQ(options.cancelFile, "");
}

// Splits on '\n' as std::getline does. The final newline yields no empty trailing line, which is
// why the usage text comes back as 33 lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) result.push_back(line);
  return result;
}

// The program name is inserted verbatim after two spaces, backslashes included. Any wording change
// in usageText must be matched here.
TEST(UsageText, IsByteForByteTheDocumentedText) {
  const std::string expected =
      "Zelvatrin - Standalone CLI Wrapper for Nikon Pixel Shift (.NEF -> .NEFX)\n"
      "\n"
      "Usage:\n"
      "  C:\\Tools\\zelvatrin.exe -o <output.nefx> [options] <frame1.NEF> <frame2.NEF> ...\n"
      "  C:\\Tools\\zelvatrin.exe -o <output.nefx> [options] -d <input_folder>\n"
      "  C:\\Tools\\zelvatrin.exe -o <output.nefx> [options] --input-list <paths.txt>\n"
      "  C:\\Tools\\zelvatrin.exe --verify-only --input-list <paths.txt>\n"
      "  C:\\Tools\\zelvatrin.exe --check\n"
      "\n"
      "Supported Frame Modes (input_count -> output_count):\n"
      "   4 .NEF -> 1 .NEFX\n"
      "   8 .NEF -> 1 .NEFX (full 8-shot) or 2 .NEFX (2 x 4-shot)\n"
      "  16 .NEF -> 1 .NEFX (full 16-shot) or 4 .NEFX (4 x 4-shot)\n"
      "  32 .NEF -> 1 .NEFX (full 32-shot), 2 .NEFX (2 x 16-shot),\n"
      "             4 .NEFX (4 x 8-shot),  or 8 .NEFX (8 x 4-shot)\n"
      "\n"
      "Options:\n"
      "  -o, --output <path.nefx>   Output .NEFX path (repeat 2/4/8 times, or use --split)\n"
      "      --split <1|2|4|8>      Split sequence into N sub-merged .NEFX files (default: 1)\n"
      "  -d, --input-dir <dir>      Collect all .NEF files from <dir> in sorted filename order\n"
      "      --input-list <file>    Read newline-delimited UTF-8 .NEF file paths from <file>\n"
      "      --verify-only          Validate Nikon Pixel Shift MakerNote metadata and exit\n"
      "      --no-precheck          Skip MakerNote Tag 0x005E pre-flight validation\n"
      "      --progress-file <file> Write real-time progress (<pct>\\t<job>\\t<total>) to "
      "<file>\n"
      "      --cancel-file <file>   Abort cleanly if <file> appears during synthesis\n"
      "      --status-file <file>   Write structured UTF-8 status report to <file>\n"
      "      --ca-correction        Enable lateral chromatic aberration correction (default: "
      "ON)\n"
      "      --no-ca-correction     Disable lateral chromatic aberration correction\n"
      "      --software <str>       TIFF Tag 0x0131 Software string (default: \"NX Studio "
      "1.11\")\n"
      "  -f, --force                Overwrite existing output .NEFX file(s)\n"
      "  -q, --quiet                Suppress progress bar output\n"
      "      --check                Verify bundled PixelShiftCombine library and prm.bin paths\n"
      "  -h, --help                 Show this help message\n";
  EXPECT_EQ(usageText("C:\\Tools\\zelvatrin.exe"), expected);
}

// Indexes 17 to 32 are the sixteen option lines after "Options:". A blank at index 28 and a
// non-blank at index 29 mean each description begins in the thirtieth column.
TEST(UsageText, OptionDescriptionsStartInColumnThirty) {
  const auto all = lines(usageText("z"));
  ASSERT_EQ(all.size(), 33u);
  for (std::size_t index = 17; index < 33; ++index) {
    SCOPED_TRACE(all[index]);
    // Checking the length first keeps the two index reads below inside the line.
    ASSERT_GT(all[index].size(), 30u);
    EXPECT_EQ(all[index][28], ' ');
    EXPECT_NE(all[index][29], ' ');
  }
}

// The text must contain no tab character anywhere, yet still show the progress format's separators
// as the escape sequence \t.
TEST(UsageText, ProgressLineShowsBackslashTNotTabs) {
  const std::string usage = usageText("z");
  EXPECT_EQ(usage.find('\t'), std::string::npos);
  EXPECT_NE(usage.find("(<pct>\\t<job>\\t<total>)"), std::string::npos);
}

TEST(UsageText, NameFollowsTwoSpacesUnpadded) {
  const std::string name = "/opt/中文 目录/zelvatrin";
  const auto all = lines(usageText(name));
  for (std::size_t index = 3; index < 8; ++index) {
    SCOPED_TRACE(all[index]);
    EXPECT_EQ(all[index].rfind("  " + name + " -", 0), 0u);
  }
}

}  // namespace
}  // namespace zelvatrin
