// Input collection in process: folder order and filtering, list file cleaning, and the
// order of the three sources.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/inputs.h"
#include "platform/text.h"
#include "testsupport/platform_checks.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin {
namespace {

using Texts = std::vector<std::string>;

TEST(HasNefExtensionTest, AcceptsDotNefInAnyCaseOnly) {
  struct Case {
    const char* path;
    bool expected;
  };
  // "a..nef" counts because only the last dot starts the extension. ".nef" has no extension,
  // because a name that starts with a dot is all stem. "a.NEF/" has an empty file name.
  const std::vector<Case> cases = {
      {"a.NEF", true},   {"a.nef", true},      {"a.nEf", true},   {"dir.x/a.Nef", true},
      {".nef", false},   {"a.NEF.jpg", false}, {"a.nefx", false}, {"a", false},
      {"a.NEF/", false}, {"a.ne", false},      {"NEF", false},    {"a..nef", true},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.path);
    EXPECT_EQ(hasNefExtension(pathFromUtf8(testCase.path)), testCase.expected);
  }
}

TEST(ReadInputListTest, CleansLineEndsAndTheFirstLinesByteOrderMarkOnly) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::string contents;
    Texts expected;
  };
  const std::vector<Case> cases = {
      {"bom crlf blanks",
       "\xEF\xBB\xBF"
       "a.NEF\r\n\r\n\nb.NEF\r\r\n c.NEF \t\r\nlast",
       {"a.NEF", "b.NEF", " c.NEF \t", "last"}},
      {"bom only", "\xEF\xBB\xBF\n", {}},
      {"empty", "", {}},
      {"bom on second line stays", "x\n\xEF\xBB\xBFy\n", {"x", "\xEF\xBB\xBFy"}},
      {"blank first line keeps later bom", "\n\xEF\xBB\xBFy", {"\xEF\xBB\xBFy"}},
      {"quotes and hashes are text", "\"q.NEF\"\n# c.NEF\n", {"\"q.NEF\"", "# c.NEF"}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto list = dir.write("list.txt", testCase.contents);
    // named starts with an entry so the test shows the list's entries are appended after it, not
    // put in its place.
    Texts named{"kept"};
    std::string error;
    ASSERT_TRUE(readInputList(pathToUtf8(list), named, error));
    Texts expected{"kept"};
    expected.insert(expected.end(), testCase.expected.begin(), testCase.expected.end());
    EXPECT_EQ(named, expected);
  }
}

TEST(ReadInputListTest, MissingListNamesThePathAsGiven) {
  Texts named;
  std::string error;
  EXPECT_FALSE(readInputList("no/such list.txt", named, error));
  // A missing file passes the type check and fails at the open, so no reason in parentheses
  // follows the path.
  EXPECT_EQ(error, "Failed to open --input-list file: no/such list.txt");
  EXPECT_TRUE(named.empty());
}

TEST(CollectInputsTest, FolderFramesAreSortedByteWiseAndFiltered) {
  testing::TempDir dir;
  // Only regular files directly in the folder count. The directory "sub/d.NEF" is left out, and so
  // is the nested "deeper/e.NEF"; "c.NEF.jpg" and "notes.txt" fail the extension test.
  for (const char* name : {"a.NEF", "IMG_9.NEF", "B.nef", "IMG_10.NEF", "c.NEF.jpg", "notes.txt",
                           "sub/d.NEF/inner.NEF", "deeper/e.NEF"}) {
    dir.write(std::string("shots/") + name, "x");
  }
  std::error_code error;
  // A dangling link is left out. A link to a regular file is kept under its own name, though its
  // target has no .NEF extension. Where links cannot be made, the expectation leaves it out.
  std::filesystem::create_symlink(dir.file("elsewhere.NEF"), dir.file("shots/broken.NEF"), error);
  dir.write("target.bin", "x");
  std::filesystem::create_symlink(dir.file("target.bin"), dir.file("shots/linked.NEF"), error);
  const bool linked = !error;

  CommandLineOptions options;
  options.inputDir = pathToUtf8(dir.file("shots"));
  const InputCollection collected = collectInputs(options);
  ASSERT_FALSE(collected.failure);
  Texts expected;
  // Byte order puts capitals before lowercase letters, and "IMG_10" before "IMG_9", since '1' is
  // below '9'.
  for (const char* name : {"B.nef", "IMG_10.NEF", "IMG_9.NEF", "a.NEF"}) {
    expected.push_back(pathToUtf8(dir.file(std::string("shots/") + name)));
  }
  if (linked) expected.push_back(pathToUtf8(dir.file("shots/linked.NEF")));
  EXPECT_EQ(collected.inputs, expected);
}

TEST(CollectInputsTest, SourcesComeFolderThenListThenPositionalKeepingDuplicates) {
  testing::TempDir dir;
  const auto inFolder = dir.write("shots/z.NEF", "x");
  const auto listed = dir.write("listed.dat", "x");
  const auto positional = dir.write("p.NEF", "x");
  // The list names a ".dat" file, which is accepted because named inputs are not filtered by
  // extension. It also repeats the folder's frame.
  const auto list = dir.write("list.txt", pathToUtf8(listed) + "\n" + pathToUtf8(inFolder) + "\n");
  CommandLineOptions options;
  options.inputDir = pathToUtf8(dir.file("shots"));
  options.inputList = pathToUtf8(list);
  // The dotted path resolves to the same file as the first positional path, and both copies are
  // kept in the same absolute form.
  options.inputs = {pathToUtf8(positional), pathToUtf8(dir.file("shots/./../p.NEF"))};
  const InputCollection collected = collectInputs(options);
  ASSERT_FALSE(collected.failure);
  // Folder first, then the list, then the positional paths, with duplicates kept.
  EXPECT_EQ(collected.inputs, (Texts{pathToUtf8(inFolder), pathToUtf8(listed), pathToUtf8(inFolder),
                                     pathToUtf8(positional), pathToUtf8(positional)}));
}

TEST(CollectInputsTest, AFolderWithoutFramesYieldsAnEmptyList) {
  testing::TempDir dir;
  dir.write("notes.txt", "x");
  CommandLineOptions options;
  options.inputDir = pathToUtf8(dir.path());
  const InputCollection collected = collectInputs(options);
  EXPECT_FALSE(collected.failure);
  // A folder with no frames is no failure; judging the empty list is left to later steps.
  EXPECT_TRUE(collected.inputs.empty());
}

TEST(CollectInputsTest, TheFirstUnusableSourceEndsCollection) {
  testing::TempDir dir;
  const auto frame = pathToUtf8(dir.write("f.NEF", "x"));
  const auto list = pathToUtf8(dir.write("list.txt", frame + "\nmissing.NEF\n"));
  struct Case {
    const char* name;
    CommandLineOptions options;
    Outcome expected;
  };
  CommandLineOptions folderIsFile;
  // The folder is tested first, so its failure is reported and the missing list is never looked
  // at.
  folderIsFile.inputDir = frame;
  folderIsFile.inputList = "no-list";
  CommandLineOptions listMissing;
  listMissing.inputList = "no-list";
  // The list's failure ends collection before the missing positional path is checked.
  listMissing.inputs = {"missing too"};
  CommandLineOptions listedMissing;
  // The list's first entry exists; the second, "missing.NEF", is reported before the positional
  // path is checked.
  listedMissing.inputList = list;
  listedMissing.inputs = {"also missing"};
  CommandLineOptions emptyPositional;
  // The empty positional path fails after a valid frame, and the result still holds no inputs.
  emptyPositional.inputs = {frame, ""};
  CommandLineOptions listedWithControls;
  listedWithControls.inputList =
      pathToUtf8(dir.write("controls.txt", std::string("gone\rOUTPUT=\0x\n", 15)));
  const std::vector<Case> cases = {
      {"folder is a file", folderIsFile, outcomeInputFolderMissing(frame)},
      {"list missing", listMissing,
       outcomeInputListUnreadable("Failed to open --input-list file: no-list")},
      {"listed entry missing", listedMissing, outcomeInputFrameNotFound("missing.NEF")},
      {"empty positional", emptyPositional, outcomeInputFrameNotFound("")},
      {"listed entry with control characters", listedWithControls,
       outcomeInputFrameNotFound("gone?OUTPUT=?x")},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const InputCollection collected = collectInputs(testCase.options);
    ASSERT_TRUE(collected.failure);
    // A failure never hands on the frames collected before it.
    EXPECT_TRUE(collected.inputs.empty());
    EXPECT_EQ(collected.failure->report.message, testCase.expected.report.message);
    EXPECT_EQ(collected.failure->report.code, testCase.expected.report.code);
    EXPECT_EQ(collected.failure->standardError, testCase.expected.standardError);
  }
}

}  // namespace
}  // namespace zelvatrin

namespace zelvatrin {
namespace {

// A list that is no regular file, or too big, is refused at once with the reason, before
// anything is kept: never a wait on a pipe, never a file read without end.
TEST(ReadInputListTest, ListsThatAreNoListsAreRefusedWithTheReason) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.file("folder.txt"));
  const bool pipe = testing::makeNamedPipe(dir.file("pipe.txt"));
  // The file is one byte over the limit, so it is refused on its size even though every line is
  // blank.
  const auto oversized = dir.write("big.txt", std::string(InputLimits::kMaxListBytes + 1, '\n'));
  std::string manyLines;
  // This writes one "f" line more than the entry limit allows.
  for (std::size_t i = 0; i <= InputLimits::kMaxListEntries; ++i) manyLines += "f\n";
  const auto tooMany = dir.write("many.txt", manyLines);
  struct Case {
    std::string path;
    std::string reason;
  };
  std::vector<Case> cases = {
      {pathToUtf8(dir.file("folder.txt")), "not a regular file"},
      {pathToUtf8(oversized), "larger than 4 MB"},
      {pathToUtf8(tooMany), "more than 4096 entries"},
  };
  if (pipe) cases.push_back({pathToUtf8(dir.file("pipe.txt")), "not a regular file"});
  // A character device is refused on its type before any byte is read.
  if (std::filesystem::exists("/dev/zero")) cases.push_back({"/dev/zero", "not a regular file"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Texts named{"kept"};
    std::string error;
    EXPECT_FALSE(readInputList(c.path, named, error));
    EXPECT_EQ(error, "Failed to open --input-list file: " + c.path + " (" + c.reason + ")");
    // On refusal the earlier entry is all that remains.
    EXPECT_EQ(named, Texts{"kept"});
  }
}

// Blank lines cost nothing and do not count; a list at the entry limit is still read.
TEST(ReadInputListTest, AListAtTheLimitsIsRead) {
  testing::TempDir dir;
  // The blank lines plus the limit's worth of "f\n" lines make exactly kMaxListBytes bytes. Both
  // limits are met but not exceeded, so the list is accepted.
  std::string text(InputLimits::kMaxListBytes - 2 * InputLimits::kMaxListEntries, '\n');
  for (std::size_t i = 0; i < InputLimits::kMaxListEntries; ++i) text += "f\n";
  const auto list = dir.write("list.txt", text);
  Texts named;
  std::string error;
  EXPECT_TRUE(readInputList(pathToUtf8(list), named, error)) << error;
  EXPECT_EQ(named.size(), InputLimits::kMaxListEntries);
}

// A folder with more frames than any burst stops being read just past that count.
TEST(CollectInputsTest, AFolderStopsJustPastTheLongestBurst) {
  testing::TempDir dir;
  // With 100 frames, collection stops once 33 are kept, one past kMaxFolderFrames. Which 33 are
  // kept depends on the folder's listing order.
  for (int i = 0; i < 100; ++i) dir.write("shots/f" + std::to_string(i) + ".NEF", "x");
  CommandLineOptions options;
  options.inputDir = pathToUtf8(dir.file("shots"));
  const InputCollection collected = collectInputs(options);
  ASSERT_FALSE(collected.failure);
  EXPECT_EQ(collected.inputs.size(), InputLimits::kMaxFolderFrames + 1);
}

}  // namespace
}  // namespace zelvatrin
