/*
 * Parses the companion's arguments in a single pass, then checks how the chosen options combine.
 * Plain flags set fields directly. Flags and valued options meant for zelvatrin are appended to
 * passThrough in the order given. Valued options go through applyValued. sawMergeOption records
 * whether any option that only makes sense with a merge was seen. checkCombination then enforces
 * that at most one mode is used, what each mode may be combined with, and that a folder is present
 * when one is needed.
 */
#include "bursts/bursts_options.h"

#include <cstdint>

namespace zelvatrin::bursts {
namespace {

// An exact string match, so "02", "+2" and "2.0" are refused.
bool isSplitCount(const std::string& value) {
  return value == "1" || value == "2" || value == "4" || value == "8";
}

template <typename Count>
bool parsePositive(const std::string& text, std::uint64_t limit, Count& value) {
  // Nine digits at most keeps the number below 10^9, so the loop cannot overflow before the limit
  // check. Leading zeros pass ("004" is 4), while zero and anything above limit are refused.
  if (text.empty() || text.size() > 9) return false;
  std::uint64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (number == 0 || number > limit) return false;
  // Callers pass limits of 1024 (unsigned) and 100000000 (size_t), and both fit their target
  // types.
  value = static_cast<Count>(number);
  return true;
}

// Extensions become part of file names: letters and digits only, a leading dot allowed.
bool isExtension(std::string& value) {
  // Strips one leading dot in place, so ".DNG" becomes "DNG". "../x" still fails on the second dot
  // and the slash, and the result must be 1 to 16 ASCII letters or digits.
  if (!value.empty() && value.front() == '.') value.erase(0, 1);
  if (value.empty() || value.size() > 16) return false;
  for (const char c : value) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// Options that take a value; returns false with `error` when the value is missing or wrong.
bool applyValued(const std::string& name, const std::string& value, BurstsOptions& options,
                 std::string& error) {
  if (name == "--lists") {
    options.listsFolder = value;
  } else if (name == "--plan") {
    options.planFolder = value;
  } else if (name == "--out") {
    options.outFolder = value;
  } else if (name == "--report") {
    options.reportFolder = value;
  } else if (name == "--cpus") {
    if (!parsePositive(value, 1024, options.cpusPerJob))
      return error = "Invalid --cpus value: " + value + " (a count from 1 to 1024)", false;
  } else if (name == "--merge") {
    options.mergeFolder = value;
  } else if (name == "--extension") {
    std::string extension = value;
    if (!isExtension(extension)) return error = "Invalid --extension value: " + value, false;
    options.extension = extension;
  } else if (name == "--split") {
    if (!isSplitCount(value))
      return error = "Invalid --split value: " + value + " (must be 1, 2, 4 or 8)", false;
    // --split and --software both land in passThrough as a name followed by its value.
    options.passThrough.insert(options.passThrough.end(), {name, value});
  } else {
    options.passThrough.insert(options.passThrough.end(), {name, value});  // --software
  }
  // This check runs after the value is stored. An empty --lists, --plan, --out, --report or
  // --merge is stored as "" and still refused here. An empty --cpus, --extension or --split has
  // already failed above with its own message.
  if (value.empty()) return error = name + " needs a non-empty value", false;
  return true;
}

// Must name exactly the options applyValued handles. Any name listed here with no branch there
// falls into its final passThrough branch.
bool isValued(const std::string& name) {
  return name == "--lists" || name == "--merge" || name == "--extension" || name == "--split" ||
         name == "--software" || name == "--plan" || name == "--out" || name == "--report" ||
         name == "--cpus";
}

// Options that only say where things go or how a batch system runs them, not how to merge.
bool isPlacement(const std::string& name) {
  // These, together with --out and --cpus, are the valued options that do not set sawMergeOption.
  return name == "--lists" || name == "--merge" || name == "--plan" || name == "--report";
}

bool isPassedFlag(const std::string& name) {
  // Both spellings of force and quiet are forwarded as given.
  return name == "--ca-correction" || name == "--no-ca-correction" || name == "-f" ||
         name == "--force" || name == "-q" || name == "--quiet";
}

bool checkCombination(const BurstsOptions& options, bool sawMergeOption, std::string& error) {
  // Each non-empty mode folder converts to 1, so the sum counts how many of the four modes were
  // asked for.
  const int modes = !options.mergeFolder.empty() + !options.planFolder.empty() +
                    !options.runJobFolder.empty() + !options.reportFolder.empty();
  if (modes > 1)
    return error = "Only one of --merge, --plan, --run-job and --report at a time.", false;
  const bool onPlan = !options.runJobFolder.empty() || !options.reportFolder.empty();
  // --run-job and --report work from a plan folder alone. A scan folder, --lists or any merge
  // option with them is an error, while --json is not checked and so is allowed.
  if (onPlan && (!options.folder.empty() || sawMergeOption || !options.listsFolder.empty())) {
    return error = "--run-job and --report take a plan folder only (and --report, --json).", false;
  }
  if (onPlan) return true;
  if (options.folder.empty()) return error = "A folder to look in is required.", false;
  // Merge options with neither --merge nor --plan are refused. For example, "card --force" fails
  // even though --force was already put into passThrough.
  if (sawMergeOption && options.mergeFolder.empty() && options.planFolder.empty()) {
    return error =
               "--split, --software, --ca-correction, --no-ca-correction, --force, --quiet "
               "and --extension only go with --merge or --plan.",
           false;
  }
  // --cpus counts as given only when its value differs from the default of 2.
  const bool planOnly = !options.outFolder.empty() || options.cpusPerJob != 2;
  if (planOnly && options.planFolder.empty())
    return error = "--out and --cpus only go with --plan.", false;
  return true;
}

}  // namespace

bool parseBurstsOptions(const std::vector<std::string>& arguments, BurstsOptions& options,
                        std::string& error) {
  bool sawMergeOption = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Help returns at once and skips the combination checks, so "-h --bogus" shows help. An
    // unknown option that comes before -h is still reported first.
    if (argument == "-h" || argument == "--help") {
      options.help = true;
      return true;
    }
    if (argument == "-r" || argument == "--recursive") {
      options.recursive = true;
    } else if (argument == "--json") {
      options.json = true;
    } else if (isPassedFlag(argument)) {
      options.passThrough.push_back(argument);
      // -q and --quiet are both forwarded to zelvatrin and recorded here, so this program also
      // silences its own progress lines.
      options.quiet = options.quiet || argument == "-q" || argument == "--quiet";
      sawMergeOption = true;
    } else if (argument == "--run-job") {
      // Two more arguments must follow: the plan folder and the job number.
      if (i + 2 >= arguments.size())
        return error = "--run-job needs a plan folder and a job number", false;
      options.runJobFolder = arguments[++i];
      // An empty plan folder and a bad number give the same message. arguments[i] has already been
      // advanced to the number at this point.
      if (options.runJobFolder.empty() ||
          !parsePositive(arguments[++i], 100000000, options.runJobNumber)) {
        return error = "Invalid --run-job job number: " + arguments[i], false;
      }
    } else if (isValued(argument)) {
      if (i + 1 >= arguments.size()) return error = "Missing value for " + argument, false;
      if (!applyValued(argument, arguments[++i], options, error)) return false;
      // Only --split, --software and --extension among the valued options set sawMergeOption.
      sawMergeOption =
          sawMergeOption || !(isPlacement(argument) || argument == "--out" || argument == "--cpus");
    } else if (argument.size() > 1 && argument.front() == '-') {
      return error = "Unknown option: " + argument, false;
    } else if (!options.folder.empty()) {
      return error = "Only one folder can be listed; also got: " + argument, false;
    } else {
      options.folder = argument;
    }
  }
  // An empty argument list shows help. The loop never ran, so no other field has been set.
  if (arguments.empty()) {
    options.help = true;
    return true;
  }
  return checkCombination(options, sawMergeOption, error);
}

std::string burstsUsage(const std::string& programName) {
  // The program name appears on each of the three usage lines.
  return "usage: " + programName +
         " [options] <folder>\n"
         "       " +
         programName +
         " --run-job <plan> <k>\n"
         "       " +
         programName +
         " --report <plan> [--json]\n"
         "\n"
         "Finds the pixel-shift bursts among the .NEF files of a folder by reading their\n"
         "metadata only, and prints one line per burst.\n"
         "\n"
         "  -r, --recursive        look in subfolders too\n"
         "  --json                 print the table (and the merge results) as JSON\n"
         "  --lists <dir>          write one input list per complete burst into <dir>,\n"
         "                         named after its first frame, for zelvatrin --input-list\n"
         "  --merge <outdir>       merge every complete burst with the zelvatrin beside this\n"
         "                         program, one after another, into <outdir>; each output is\n"
         "                         named after the burst's first frame\n"
         "  --extension <ext>      extension of the merged outputs (default nefx)\n"
         "  --plan <dir>           write a plan into <dir>: one job per complete burst\n"
         "                         (jobs.tsv, plan.json, lists/, options.txt) and slurm.sbatch,\n"
         "                         and print the GNU parallel command that runs it\n"
         "  --out <outdir>         with --plan: where the outputs go (default <dir>/merged)\n"
         "  --cpus <n>             with --plan: processors each job asks for (default 2)\n"
         "  --run-job <dir> <k>    run job k of a plan; a job already merged is left alone\n"
         "  --report <dir>         every job of a plan: merged, refused, failed or not run\n"
         "  -h, --help             this text\n"
         "\n"
         "Outputs are named after the burst's first frame, in the subfolder it was found in.\n"
         "\n"
         "Passed on to zelvatrin with --merge and --plan:\n"
         "  --split <1|2|4|8>, --ca-correction, --no-ca-correction, --software <text>,\n"
         "  -f/--force, -q/--quiet\n"
         "\n"
         "Exit codes: 0 listed, planned, or every complete burst (job) merged; 1 a burst was\n"
         "not merged or refused, or a file could not be written; 2 bad command line, folder or\n"
         "plan not found; 130 cancelled.\n";
}

}  // namespace zelvatrin::bursts
