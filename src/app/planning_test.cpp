// Output planning in process: derived names, the frame-mode table and the per-output checks.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/planning.h"
#include "platform/fs.h"
#include "platform/one_line_text.h"
#include "platform/text.h"
#include "testsupport/platform_checks.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin {
namespace {

using Texts = std::vector<std::string>;

// The expected names go through absoluteForm too, so each split name is compared after the output
// has been made absolute and normalized. For example, "/shots/x/../.hidden" with split 2 loses "x"
// to the "..", and its stem ".hidden" counts as having no extension, so it becomes
// ".hidden_01.NEFX" and ".hidden_02.NEFX". In "a.b.TIF" the number goes in front of the last dot
// only, and the extension keeps its case.
TEST(SplitOutputNamesTest, NumbersTheStemWithTwoDigitsAndKeepsTheExtension) {
  struct Case {
    const char* output;
    std::uint32_t split;
    Texts expected;
  };
  const std::vector<Case> cases = {
      {"/shots/merge.nefx",
       4,
       {"/shots/merge_01.nefx", "/shots/merge_02.nefx", "/shots/merge_03.nefx",
        "/shots/merge_04.nefx"}},
      {"/shots/merge", 2, {"/shots/merge_01.NEFX", "/shots/merge_02.NEFX"}},
      {"/shots/a.b.TIF", 2, {"/shots/a.b_01.TIF", "/shots/a.b_02.TIF"}},
      {"/shots/x/../.hidden", 2, {"/shots/.hidden_01.NEFX", "/shots/.hidden_02.NEFX"}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.output);
    Texts expected;
    for (const auto& name : testCase.expected)
      expected.push_back(pathToUtf8(absoluteForm(pathFromUtf8(name))));
    EXPECT_EQ(splitOutputNames(testCase.output, testCase.split), expected);
  }
  // With split 8 the last name ends "_08", so the number is still two digits and is zero-padded.
  EXPECT_EQ(splitOutputNames("/s/m.nefx", 8).back(), pathToUtf8(absoluteForm("/s/m_08.nefx")));
}

// explicitOutputName keeps an extension in any letter case. It appends ".NEFX" only when the
// normalized name has no extension, for example after "/o/./a/../out" has become "/o/out".
TEST(ExplicitOutputNameTest, AppendsNefxOnlyWithoutAnExtension) {
  struct Case {
    const char* output;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"/o/out", "/o/out.NEFX"},
      {"/o/out.tif", "/o/out.tif"},
      {"/o/OUT.nefx", "/o/OUT.nefx"},
      {"/o/./a/../out", "/o/out.NEFX"},
      // GetFullPathNameW drops a trailing dot, leaving a name without an extension.
      {"/o/out.", testing::runningOnWindows() ? "/o/out.NEFX" : "/o/out."},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.output);
    EXPECT_EQ(explicitOutputName(testCase.output), pathToUtf8(absoluteForm(testCase.expected)));
  }
}

// The table gives, for each input count, the output counts it accepts, written as strings. Every
// pair that is not listed must be refused. That includes output 0 for any input count and every
// output for 12 inputs. For example, 16 inputs accept only 1 or 4 outputs.
TEST(FrameModeTest, OnlyTheEnginesPairsAreSupported) {
  const std::vector<std::uint32_t> outputs = {0, 1, 2, 3, 4, 8, 16};
  const std::vector<std::pair<std::uint32_t, Texts>> allowed = {
      {4, {"1"}}, {8, {"1", "2"}}, {16, {"1", "4"}}, {32, {"1", "2", "4", "8"}}, {12, {}}};
  for (const auto& [inputs, counts] : allowed) {
    for (const auto output : outputs) {
      SCOPED_TRACE(std::to_string(inputs) + " -> " + std::to_string(output));
      const bool listed =
          std::find(counts.begin(), counts.end(), std::to_string(output)) != counts.end();
      EXPECT_EQ(isSupportedFrameMode(inputs, output), listed);
    }
  }
}

// The fixture writes sixteen inputs, in/f1.NEF to in/f16.NEF, each holding the single byte "x",
// into a temporary folder that lives as long as the test.
class PlanMergeTest : public ::testing::Test {
 protected:
  PlanMergeTest() {
    for (int i = 1; i <= 16; ++i)
      inputs.push_back(pathToUtf8(dir.write("in/f" + std::to_string(i) + ".NEF", "x")));
  }
  Texts firstFour() const { return Texts(inputs.begin(), inputs.begin() + 4); }
  // Plans with claims of its own, released when the plan is returned.
  static PlanningResult planOf(const Texts& frames, const CommandLineOptions& options) {
    // The claims are local, so no output claimed by one planOf call carries over to the next call
    // in the same test.
    OutputClaims claims;
    // The tests build their expected outcomes with the same "S", so the texts can be compared
    // whole.
    return planMerge(frames, options, "S", claims);
  }
  testing::TempDir dir;
  Texts inputs;
};

// Sixteen inputs with split 4 give four outputs, derived from m.nefx as m_01.nefx to m_04.nefx.
// The missing folders a/b/c are created during planning.
TEST_F(PlanMergeTest, BuildsTheCompletePlanAndCreatesMissingFolders) {
  CommandLineOptions options;
  options.outputs = {pathToUtf8(dir.file("a/b/c/m.nefx"))};
  options.split = 4;
  const PlanningResult result = planOf(inputs, options);
  ASSERT_FALSE(result.failure);
  EXPECT_EQ(result.plan.inputCount, 16u);
  EXPECT_EQ(result.plan.outputCount, 4u);
  EXPECT_EQ(result.plan.inputPaths, inputs);
  EXPECT_EQ(result.plan.outputPaths.front(), pathToUtf8(dir.file("a/b/c/m_01.nefx")));
  EXPECT_TRUE(isDirectory(dir.file("a/b/c")));
  // Planning creates only the folders: the unsplit name m.nefx is not written.
  EXPECT_FALSE(pathExists(dir.file("a/b/c/m.nefx")));
}

// With force, an existing output file may stand, but an output equal to one of the input frames is
// still refused with outcomeOutputIsInput.
TEST_F(PlanMergeTest, ForceLetsExistingOutputsStandButNeverAnInputFrame) {
  dir.write("out/taken.nefx", "old");
  CommandLineOptions options;
  options.force = true;
  options.outputs = {pathToUtf8(dir.file("out/taken.nefx"))};
  EXPECT_FALSE(planOf(firstFour(), options).failure);

  // inputs[2] is f3.NEF, one of the four frames passed to planOf, so the output names an input.
  options.outputs = {inputs[2]};
  const PlanningResult refused = planOf(firstFour(), options);
  ASSERT_TRUE(refused.failure);
  EXPECT_EQ(refused.failure->standardError, outcomeOutputIsInput(inputs[2], "S").standardError);
}

// Outputs are refused when they name one file: the same name twice, a name and that name with
// ".NEFX" (explicitOutputName gives both the same result), and, on Windows only, names that differ
// only in letter case.
TEST_F(PlanMergeTest, OutputsNamingOneFileAreRefusedAsTheFileSystemComparesNames) {
  const struct {
    const char* name;
    Texts outputs;  // inside the test folder
    bool refused;
  } cases[] = {
      {"same name twice", {"o/same.dng", "o/same.dng"}, true},
      {"name and name.NEFX", {"o/x", "o/x.NEFX"}, true},
      {"letter case", {"o/A.dng", "o/a.dng"}, testing::runningOnWindows()},
      {"two names", {"o/a.dng", "o/b.dng"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandLineOptions options;
    for (const auto& output : c.outputs) options.outputs.push_back(pathToUtf8(dir.file(output)));
    // 8 inputs to 2 outputs is a supported pair in the frame-mode table, so any refusal here comes
    // from the output names alone.
    const Texts eight(inputs.begin(), inputs.begin() + 8);
    const PlanningResult result = planOf(eight, options);
    EXPECT_EQ(result.failure.has_value(), c.refused);
    // Only dereferenced when a failure exists, so a failed expectation above does not also crash
    // the loop.
    if (c.refused && result.failure) {
      EXPECT_EQ(result.failure->report.code, 2);
      EXPECT_EQ(result.failure->report.status, "WRITE_ERROR");
    }
  }
}

// The first output is planned, and its folder "first" is created, before the second output is
// refused because it exists and force is off. That folder is left in place.
TEST_F(PlanMergeTest, EarlierOutputsFoldersStayWhenALaterOutputIsRefused) {
  dir.write("second/taken.nefx", "old");
  CommandLineOptions options;
  options.outputs = {pathToUtf8(dir.file("first/new.nefx")),
                     pathToUtf8(dir.file("second/taken.nefx"))};
  const Texts eight(inputs.begin(), inputs.begin() + 8);
  const PlanningResult result = planOf(eight, options);
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->report.message,
            outcomeOutputExists(pathToUtf8(dir.file("second/taken.nefx")), "S").report.message);
  // The folder is made during planning of the first output and is not removed when the later
  // output fails.
  EXPECT_TRUE(isDirectory(dir.file("first")));
}

// Force does not help with a name that cannot become a regular file. An existing folder or a path
// ending in a separator or ".." gives WRITE_ERROR, while a line feed or a non-UTF-8 byte in the
// name gives USAGE_ERROR.
TEST_F(PlanMergeTest, OutputsThatCannotBecomeAFileAreRefusedEvenWithForce) {
  std::filesystem::create_directories(dir.file("folder.nefx"));
  // The separator is built from the platform's preferred one, so the trailing-separator cases use
  // the form native paths end with.
  const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
  struct Case {
    const char* name;
    std::string output;
    const char* status;
  };
  std::vector<Case> cases = {
      {"an existing folder", pathToUtf8(dir.file("folder.nefx")), "WRITE_ERROR"},
      {"a path ending in a separator", pathToUtf8(dir.file("out")) + separator, "WRITE_ERROR"},
      {"a path ending in ..", pathToUtf8(dir.file("out")) + separator + "..", "WRITE_ERROR"},
      {"a line feed in the name", pathToUtf8(dir.file("a\nb.nefx")), "USAGE_ERROR"},
  };
  // Windows hands the program its arguments as UTF-16, which holds no such byte.
  if (!testing::runningOnWindows()) {
    cases.push_back(
        {"a byte that is not UTF-8", pathToUtf8(dir.file("a")) + "\xff.nefx", "USAGE_ERROR"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandLineOptions options;
    options.force = true;
    options.outputs = {c.output};
    const PlanningResult result = planOf(firstFour(), options);
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->report.code, 2);
    EXPECT_EQ(result.failure->report.status, c.status);
    // Even when the path holds a line feed or a stray byte, the report message must stay one
    // printable UTF-8 line.
    EXPECT_TRUE(isPrintableUtf8Line(result.failure->report.message));
  }
}

// Another OutputClaims holds the claim on the output before planning starts. Planning with force
// must still refuse it with outcomeOutputBusy.
TEST_F(PlanMergeTest, AnOutputClaimedByAnotherRunIsRefusedAndLeftAlone) {
  const std::string output = pathToUtf8(dir.file("busy/m.nefx"));
  std::filesystem::create_directories(dir.file("busy"));
  OutputClaims otherRun;
  ASSERT_TRUE(otherRun.claim(output).claimed);
  // A partial file stands beside the claimed output; its bytes are read back at the end to show
  // planning left it alone.
  dir.write("busy/m.zelvatrin-partial.nefx", "the other run's merge in progress");

  CommandLineOptions options;
  options.force = true;
  options.outputs = {output};
  const PlanningResult result = planOf(firstFour(), options);
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->standardError, outcomeOutputBusy(output, "S").standardError);
  EXPECT_EQ(testing::readFileBytes(dir.file("busy/m.zelvatrin-partial.nefx")),
            "the other run's merge in progress");
}

}  // namespace
}  // namespace zelvatrin
