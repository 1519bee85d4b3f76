/*
 * Checks parseBurstsOptions against a table of command lines. Each case gives the expected error
 * text, where an empty string means the line parses, and the passThrough it should produce. A
 * second test covers stored fields, extension normalising, the quiet flag, empty-argument help and
 * a fragment of the usage text.
 */
#include "bursts/bursts_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvatrin::bursts {
namespace {

TEST(BurstsOptions, ParsesOrRefusesCommandLines) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;  // "" when the line parses
    std::vector<std::string> passThrough;
  };
  // Cases cover plain listing, merge and plan with forwarded options, unknown and duplicate
  // arguments, missing and bad values, mode conflicts, and options used outside the mode they
  // belong to.
  const Case cases[] = {
      {{"card"}, "", {}},
      {{"-r", "--json", "card", "--lists", "lists"}, "", {}},
      {{"card", "--merge", "out", "--split", "2", "--no-ca-correction", "--software", "X", "-f",
        "-q"},
       "",
       {"--split", "2", "--no-ca-correction", "--software", "X", "-f", "-q"}},
      {{"card", "--bogus"}, "Unknown option: --bogus", {}},
      {{"card", "other"}, "Only one folder can be listed; also got: other", {}},
      {{"--json"}, "A folder to look in is required.", {}},
      {{"card", "--merge"}, "Missing value for --merge", {}},
      {{"card", "--merge", "out", "--split", "3"},
       "Invalid --split value: 3 (must be 1, 2, 4 or 8)",
       {}},
      {{"card", "--force"},
       "--split, --software, --ca-correction, --no-ca-correction, --force, --quiet and --extension "
       "only go with --merge or --plan.",
       {"--force"}},
      {{"card", "--merge", "out", "--extension", "../x"}, "Invalid --extension value: ../x", {}},
      {{"card", "--plan", "p", "--out", "o", "--cpus", "4", "--split", "2"}, "", {"--split", "2"}},
      {{"--run-job", "p", "3"}, "", {}},
      {{"--report", "p", "--json"}, "", {}},
      {{"--run-job", "p", "0"}, "Invalid --run-job job number: 0", {}},
      {{"--run-job", "p"}, "--run-job needs a plan folder and a job number", {}},
      {{"card", "--report", "p"},
       "--run-job and --report take a plan folder only (and --report, --json).",
       {}},
      {{"card", "--plan", "p", "--merge", "o"},
       "Only one of --merge, --plan, --run-job and --report at a time.",
       {}},
      {{"card", "--merge", "o", "--out", "x"}, "--out and --cpus only go with --plan.", {}},
      {{"card", "--plan", "p", "--cpus", "0"},
       "Invalid --cpus value: 0 (a count from 1 to 1024)",
       {}},
  };
  for (const Case& c : cases) {
    // Labels each failure with the case's last argument so the failing case can be found.
    SCOPED_TRACE(c.arguments.back());
    BurstsOptions options;
    std::string error;
    // The return value must match whether an error was expected, and the error text must match
    // exactly.
    EXPECT_EQ(parseBurstsOptions(c.arguments, options, error), c.error.empty());
    EXPECT_EQ(error, c.error);
    if (c.error.empty()) {
      // passThrough is compared only for lines that parse, because a refused line may have
      // appended to it already.
      EXPECT_EQ(options.passThrough, c.passThrough);
    }
  }
}

TEST(BurstsOptions, HelpAndDefaults) {
  BurstsOptions options;
  std::string error;
  ASSERT_TRUE(
      parseBurstsOptions({"card", "--merge", "out", "--extension", ".DNG", "-q"}, options, error));
  EXPECT_EQ(options.folder, "card");
  EXPECT_EQ(options.mergeFolder, "out");
  // The leading dot is stripped and the letter case is kept.
  EXPECT_EQ(options.extension, "DNG");
  EXPECT_TRUE(options.quiet);
  BurstsOptions help;
  // An empty argument list returns true with help set rather than reporting a missing folder.
  ASSERT_TRUE(parseBurstsOptions({}, help, error));
  EXPECT_TRUE(help.help);
  EXPECT_NE(burstsUsage("zelvatrin-bursts").find("--merge <outdir>"), std::string::npos);
}

}  // namespace
}  // namespace zelvatrin::bursts
