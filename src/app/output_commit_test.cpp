// Putting staged outputs in place: all or none on a failure, and a dead run's commit
// finished or taken back from its journal.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/commit_journal.h"
#include "app/output_claims.h"
#include "app/output_commit.h"
#include "app/output_side_files.h"
#include "platform/file_guard.h"
#include "platform/text.h"
#include "testsupport/platform_checks.h"
#include "testsupport/temp_dir.h"

namespace zelvatrin {
namespace {

using Texts = std::vector<std::string>;

// Each test gets its own temporary folder for the outputs and their side files. `extraEntries`
// counts the entries a test expects beyond outputs and staged files, such as a lock file.
class OutputCommitTest : public ::testing::Test {
 protected:
  // Four outputs m_01..m_04 with their staged files "new 1".."new 4"; `old` writes the
  // outputs as "old 1".."old 4" too.
  Texts prepare(bool old) {
    Texts outputs;
    for (int i = 1; i <= 4; ++i) {
      const std::string output = pathToUtf8(dir.file("m_0" + std::to_string(i) + ".dng"));
      // The staged names come from sideFilesOf, so they match the paths commitOutputs looks for.
      write(sideFilesOf(output).staged, "new " + std::to_string(i));
      if (old) write(output, "old " + std::to_string(i));
      outputs.push_back(output);
    }
    return outputs;
  }
  static void write(const std::string& path, const std::string& text) {
    std::ofstream(pathFromUtf8(path), std::ios::binary) << text;
  }
  static std::string read(const std::string& path) {
    return testing::readFileBytes(pathFromUtf8(path));
  }
  // Every output holds "<prefix> <n>" and nothing but the outputs (and staged files when
  // `stagedStay`) is left in the folder.
  void expectOutputs(const Texts& outputs, const std::string& prefix, bool stagedStay) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      EXPECT_EQ(read(outputs[i]), prefix + " " + std::to_string(i + 1)) << outputs[i];
      EXPECT_EQ(entryKind(pathFromUtf8(sideFilesOf(outputs[i]).staged)) != EntryKind::None,
                stagedStay);
    }
    // Counting every entry in the folder catches stray aside files, journals or temporaries that
    // per-name checks would miss. For example, four committed outputs plus one lock make 5.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
      ++entries;
    EXPECT_EQ(entries, outputs.size() * (stagedStay ? 2 : 1) + extraEntries);
  }
  testing::TempDir dir;
  std::size_t extraEntries = 0;
};

// The entry count at the end shows that the aside files and journals were removed after all four
// outputs were replaced.
TEST_F(OutputCommitTest, ReplacesEveryOldOutputWithForce) {
  const Texts outputs = prepare(true);
  EXPECT_EQ(commitOutputs(outputs, true).kind, CommitResult::Kind::Committed);
  expectOutputs(outputs, "new", false);
}

TEST_F(OutputCommitTest, AnOutputThatCannotBeReplacedLeavesEveryOutputAsItWas) {
  const Texts outputs = prepare(true);
  std::filesystem::remove(pathFromUtf8(outputs[2]));
  // A directory with content takes the third output's place. Outputs 1 and 2 have already been
  // moved aside when moveAside refuses it, so this checks that undo puts them back.
  std::filesystem::create_directories(pathFromUtf8(outputs[2]) / "inside");
  const CommitResult result = commitOutputs(outputs, true);
  EXPECT_EQ(result.kind, CommitResult::Kind::Failed);
  EXPECT_EQ(result.output, outputs[2]);
  for (std::size_t i : {0u, 1u, 3u}) EXPECT_EQ(read(outputs[i]), "old " + std::to_string(i + 1));
  for (const auto& output : outputs) {
    EXPECT_EQ(entryKind(pathFromUtf8(sideFilesOf(output).aside)), EntryKind::None);
    EXPECT_EQ(entryKind(pathFromUtf8(sideFilesOf(output).journal)), EntryKind::None);
    EXPECT_EQ(entryKind(pathFromUtf8(sideFilesOf(output).staged)), EntryKind::Regular);
  }
}

// The existence check runs before any rename, so outputs 1 to 3 are never created.
TEST_F(OutputCommitTest, WithoutForceAnOutputThatAppearedStopsTheWholeCommit) {
  const Texts outputs = prepare(false);
  write(outputs[3], "someone else's");
  const CommitResult result = commitOutputs(outputs, false);
  EXPECT_EQ(result.kind, CommitResult::Kind::OutputAppeared);
  EXPECT_EQ(result.output, outputs[3]);
  EXPECT_EQ(read(outputs[3]), "someone else's");
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(entryKind(pathFromUtf8(outputs[i])), EntryKind::None);
}

TEST_F(OutputCommitTest, AnOutputThatAppearsBetweenTheCheckAndTheRenameIsNotReplaced) {
  // A link to nowhere is something there as well: the rename must not go through it.
  if (testing::runningOnWindows()) GTEST_SKIP() << "links need a privilege on Windows";
  const Texts outputs = prepare(false);
  std::error_code error;
  std::filesystem::create_symlink(dir.file("nowhere"), pathFromUtf8(outputs[1]), error);
  if (error) GTEST_SKIP() << "no symbolic links here";
  EXPECT_EQ(commitOutputs(outputs, false).kind, CommitResult::Kind::OutputAppeared);
  EXPECT_EQ(entryKind(pathFromUtf8(outputs[1])), EntryKind::Link);
  EXPECT_EQ(entryKind(dir.file("nowhere")), EntryKind::None);
}

// The state a run killed after moving two of four outputs in leaves behind.
CommitJournal killedHalfWay(const Texts& outputs, bool undoing) {
  CommitJournal journal;
  journal.replaceExisting = true;
  journal.undoing = undoing;
  journal.outputs = outputs;
  for (const auto& output : outputs) {
    journal.staged.push_back(*fileIdentity(pathFromUtf8(sideFilesOf(output).staged)));
  }
  EXPECT_TRUE(writeCommitJournals(journal));
  int error = 0;
  // All four old outputs are moved aside, but only outputs 1 and 2 receive their new files.
  // Outputs 3 and 4 stay staged.
  for (std::size_t i = 0; i < 4; ++i) {
    const OutputSideFiles side = sideFilesOf(outputs[i]);
    EXPECT_TRUE(moveFileNoReplace(pathFromUtf8(outputs[i]), pathFromUtf8(side.aside), error));
    if (i < 2) {
      EXPECT_TRUE(moveFileNoReplace(pathFromUtf8(side.staged), pathFromUtf8(outputs[i]), error));
    }
  }
  return journal;
}

// Claiming only output 4 reads the shared journal and settles all four outputs. Outputs 1 and 2
// are already new, 3 and 4 are staged and nothing is in the way, so the commit is finished.
TEST_F(OutputCommitTest, TheNextRunFinishesACommitThatWasKilledHalfWay) {
  const Texts outputs = prepare(true);
  killedHalfWay(outputs, false);
  OutputClaims claims;
  const ClaimResult claim = claims.claim(outputs[3]);
  ASSERT_TRUE(claim.claimed);
  EXPECT_NE(claim.notice.find("[WARN] Finished"), std::string::npos) << claim.notice;
  extraEntries = 1;  // the lock this run holds on output 4
  expectOutputs(outputs, "new", false);
}

// With undoing set, the settle moves new files 1 and 2 back to staged and returns every aside
// file, so each output holds its old text again.
TEST_F(OutputCommitTest, TheNextRunTakesBackACommitThatWasBeingUndone) {
  const Texts outputs = prepare(true);
  killedHalfWay(outputs, true);
  OutputClaims claims;
  const ClaimResult claim = claims.claim(outputs[0]);
  ASSERT_TRUE(claim.claimed);
  EXPECT_NE(claim.notice.find("[WARN] Took back"), std::string::npos) << claim.notice;
  extraEntries = 1;
  // The claimed output's staged file is a leftover and goes; the others wait for theirs.
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    EXPECT_EQ(read(outputs[i]), "old " + std::to_string(i + 1));
    EXPECT_EQ(entryKind(pathFromUtf8(sideFilesOf(outputs[i]).aside)), EntryKind::None);
  }
}

TEST_F(OutputCommitTest, AClaimRemovesWhatADeadRunLeftButNoOtherFile) {
  const std::string output = pathToUtf8(dir.file("m.dng"));
  // These names are things a dead run on m.dng may leave: engine temporaries of the output and of
  // its staged file, the staged file itself, the aside file and a lock file.
  const Texts leftovers = {output + ".partial",        output + ".partial-2",
                           sideFilesOf(output).staged, sideFilesOf(output).staged + ".partial",
                           sideFilesOf(output).aside,  sideFilesOf(output).lock};
  // These names look similar but are not temporaries of m.dng or its staged file, so the claim
  // must leave them alone.
  const Texts kept = {output + ".partial-x", pathToUtf8(dir.file("m.partial.dng")),
                      pathToUtf8(dir.file("other.dng.partial"))};
  for (const auto& path : leftovers) write(path, "left");
  for (const auto& path : kept) write(path, "mine");
  {
    OutputClaims claims;
    ASSERT_TRUE(claims.claim(output).claimed);
    for (const auto& path : leftovers) {
      if (path != sideFilesOf(output).lock) {
        EXPECT_EQ(entryKind(pathFromUtf8(path)), EntryKind::None) << path;
      }
    }
  }
  EXPECT_EQ(entryKind(pathFromUtf8(sideFilesOf(output).lock)), EntryKind::None);
  for (const auto& path : kept) EXPECT_EQ(read(path), "mine");
}

TEST(CommitJournalTest, ReadsBackWhatItWroteAndNothingElse) {
  CommitJournal journal;
  journal.replaceExisting = true;
  journal.outputs = {"/a b/m_01.dng", "/a b/m_02.dng"};
  // The largest 64-bit value checks that identity fields survive the text round trip without being
  // cut short.
  journal.staged = {{1, 2, 3}, {18446744073709551615ull, 0, 7}};
  const std::string text = formatCommitJournal(journal);
  const auto parsed = parseCommitJournal(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->outputs, journal.outputs);
  EXPECT_EQ(parsed->staged, journal.staged);
  EXPECT_TRUE(parsed->replaceExisting);
  EXPECT_FALSE(parsed->undoing);

  // A journal with nine output lines is refused, so the parser limits how many outputs one journal
  // can name.
  std::string nineOutputs = "zelvatrin commit journal 1\nphase commit\nreplace no\n";
  for (int i = 0; i < 9; ++i) nineOutputs += "output 1 2 3 /o\n";
  // Each damaged text differs from a valid journal in one way: empty, last newline cut, another
  // version number, no output line, an unknown phase, a short or pathless output line, a negative
  // or overflowing number, or too many outputs.
  const Texts damaged = {
      "",
      text.substr(0, text.size() - 1),                           // last line cut
      "zelvatrin commit journal 2" + text.substr(26),            // another version
      "zelvatrin commit journal 1\nphase commit\nreplace no\n",  // no output
      "zelvatrin commit journal 1\nphase maybe\nreplace no\noutput 1 2 3 /o\n",
      "zelvatrin commit journal 1\nphase commit\nreplace no\noutput 1 2 /o\n",
      "zelvatrin commit journal 1\nphase commit\nreplace no\noutput 1 2 3 \n",
      "zelvatrin commit journal 1\nphase commit\nreplace no\noutput -1 2 3 /o\n",
      "zelvatrin commit journal 1\nphase commit\nreplace no\noutput 99999999999999999999 2 3 /o\n",
      nineOutputs,
  };
  for (const auto& bad : damaged) EXPECT_FALSE(parseCommitJournal(bad)) << bad;
}

}  // namespace
}  // namespace zelvatrin
