// The pre-flight check's findings in the words the user reads them in.
#include "app/preflight_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "nef/preflight.h"
#include "platform/text.h"
#include "testsupport/shot_numbers.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tiff_builder.h"

namespace zelvatrin {
namespace {

using namespace zelvatrin::testing;

// Numbered rewrites the frames with asOneBurst so that frame i is shot i of one burst; AsGiven
// writes the bytes unchanged.
enum class Shots { Numbered, AsGiven };

// Writes each frame as DSC_0001.NEF, DSC_0002.NEF, ... and returns the paths in order. The
// frames are one burst (frame i is shot i) unless their records are to stay as given.
struct Sequence {
  // The Sequence owns the folder, so its files last exactly as long as the Sequence.
  TempDir dir;
  std::vector<std::string> paths;
  explicit Sequence(const std::vector<std::string>& frames, Shots shots = Shots::Numbered) {
    const std::vector<std::string> written = shots == Shots::Numbered ? asOneBurst(frames) : frames;
    for (std::size_t i = 0; i < written.size(); ++i) {
      std::string name = "DSC_000" + std::to_string(i + 1);
      // Names are padded to four digits: i = 0 gives DSC_0001, and from i = 9 the second form
      // gives DSC_0010.
      if (i + 1 >= 10) name = "DSC_00" + std::to_string(i + 1);
      paths.push_back(pathToUtf8(dir.write(name + ".NEF", written[i])));
    }
  }
};

// The check and its wording together, as the program reports them: true with the summary,
// or false with the problem text.
bool validatePixelShiftSequence(const std::vector<std::string>& paths, std::string& summary,
                                std::string& message) {
  const PreflightFinding finding = checkPixelShiftSequence(paths);
  // The message is always assigned, and it is "" on a pass. The summary is written only on a pass,
  // so a failing call leaves the caller's summary as it was.
  message = preflightProblemText(finding);
  if (finding.problem != PreflightProblem::None) return false;
  summary = preflightSummaryText(finding);
  return true;
}

// Built once at namespace scope and shared by the tests below; each one is a whole NEF file as
// bytes.
const std::string kOk = buildNef(pixelShiftFrame());
const std::string kUnreadable = unreadableBytes();
const std::string kMerged = buildNef(alreadyMergedFrame());
const std::string kNotShift = buildNef(notPixelShiftFrame());
const std::string k12Bit = buildNef(twelveBitFrame());

// Writes the frames as one numbered burst, expects the check to fail and leave the summary
// untouched, and returns the problem text.
std::string failureOf(const std::vector<std::string>& frames) {
  Sequence sequence(frames);
  std::string summary = "kept";
  std::string message;
  EXPECT_FALSE(validatePixelShiftSequence(sequence.paths, summary, message));
  EXPECT_EQ(summary, "kept");
  return message;
}

// Only the first class present is reported, in the order unreadable, already merged, not pixel
// shift, not 14-bit. In the first case, merged and not-pixel-shift frames are present too, but
// only the unreadable #2 and #5 are listed.
TEST(PreflightTest, OnlyTheFirstProblemClassIsReported) {
  const struct {
    const char* name;
    std::vector<std::string> frames;
    std::string message;
  } cases[] = {
      {"unreadable before merged",
       {kOk, kUnreadable, kMerged, kNotShift, kUnreadable},
       "检测到 2 个无法读取或非尼康 RAW (.NEF) 格式的文件：\n\n"
       "  • #2  DSC_0002.NEF\n  • #5  DSC_0005.NEF\n"
       "\n请确认所选照片均为本地磁盘上完整、未离线的尼康 .NEF 原片。"},
      {"merged before not pixel shift",
       {kNotShift, kMerged, k12Bit},
       "检测到 1 个文件已经是合成后的 .NEFX 文件（不能再次作为摇摇乐输入源）：\n\n"
       "  • #2  DSC_0002.NEF [已合成 .NEFX]\n"
       "\n请在 Lightroom 中取消勾选已合成的 .NEFX 文件，仅选中原始拍摄的 .NEF 序列。"},
      {"not pixel shift before 12-bit",
       {k12Bit, kOk, kNotShift, kOk},
       "所选的 4 张照片中，有 1 张不是使用尼康「像素变化拍摄（摇摇乐）」模式生成的照片：\n\n"
       "  • #3  DSC_0003.NEF (NIKON Z8)\n"
       "\n仅支持在尼康相机（如 Zf / Z8 / Z9 / Z6III / Z5II 等）开启「像素变化拍摄」连拍生成的 "
       "4 / 8 / 16 / 32 张 .NEF 原片序列。"},
      {"12-bit, shown with its label and not its model",
       {kOk, k12Bit},
       "检测到 1 张照片的 RAW 位深不是 14-bit：\n\n"
       "  • #2  DSC_0002.NEF [非 14-bit RAW]\n"
       "\n尼康像素位移合成引擎仅支持 14-bit .NEF 原始照片。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureOf(c.frames), c.message);
  }
}

// Sets only the position, path and model. Width, height and the other fields keep their defaults,
// so no size is shown for these frames.
FlaggedFrame flagged(std::size_t position, std::string path, std::string model) {
  FlaggedFrame frame;
  frame.position = position;
  frame.path = std::move(path);
  frame.model = std::move(model);
  return frame;
}

// Four passing frames and twelve not-pixel-shift frames: #5 to #14 make the ten listed lines, the
// overflow line counts all 12, and #15 never appears.
TEST(PreflightTest, ListsStopAtTenWithAnOverflowLine) {
  std::vector<std::string> sixteen(4, kOk);
  sixteen.insert(sixteen.end(), 12, kNotShift);
  const std::string message = failureOf(sixteen);
  // rfind at position 0 returns 0 exactly when the message starts with the text, so this checks a
  // prefix.
  EXPECT_EQ(message.rfind("所选的 16 张照片中，有 12 张不是", 0), 0u) << message;
  EXPECT_NE(message.find("  • #14  DSC_0014.NEF (NIKON Z8)\n  • … 等共 12 张照片\n\n仅支持"),
            std::string::npos)
      << message;
  EXPECT_EQ(message.find("#15"), std::string::npos);

  // Exactly ten frames give ten lines with no overflow line.
  std::vector<FlaggedFrame> ten(10);
  for (std::size_t i = 0; i < ten.size(); ++i) ten[i] = flagged(i, "/x/a.NEF", "");
  const std::string list = frameListText(ten, "");
  EXPECT_EQ(list.find("…"), std::string::npos);
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 10);
}

// The expectations show the file name taken after a "/", a "\" or a drive prefix such as "C:". A
// path ending in "/" gives an empty name, which leaves an extra space before the model.
TEST(PreflightTest, FrameListLines) {
  const std::vector<FlaggedFrame> frames{
      flagged(0, "/photos/a.NEF", "NIKON Z8"), flagged(1, "C:b.NEF", ""),
      flagged(2, "D:\\raw\\c.NEF", "Z f"), flagged(3, "/photos/", "NIKON Z9")};
  EXPECT_EQ(frameListText(frames, ""),
            "  • #1  a.NEF (NIKON Z8)\n  • #2  b.NEF\n  • #3  c.NEF (Z f)\n  • #4   (NIKON Z9)\n");
  // A non-empty label takes the place of the model.
  EXPECT_EQ(frameListText({frames[2]}, "[L]"), "  • #3  c.NEF [L]\n");
}

// Models must match exactly, so case and inner spaces count. The reference is the first frame with
// a model, and earlier frames without one are not listed. A later frame is listed when its model
// differs or when its known size differs from the first known size.
TEST(PreflightTest, ModelAndSizeMustMatchTheReference) {
  const auto model = [](std::string name, std::uint32_t w, std::uint32_t h) {
    NefFixture f = pixelShiftFrame(std::move(name), w, h);
    return buildNef(f);
  };
  const std::string header =
      "所选照片来自不同相机型号或不同传感器画幅尺寸，无法合并为同一张 .NEFX：\n\n";
  const std::string closing = "\n请确保单次选中的照片全部来自同一次像素位移拍摄序列。";
  const struct {
    const char* name;
    std::vector<std::string> frames;
    std::string body;
  } cases[] = {
      {"size differs",
       {model("Z8", 10, 20), model("Z8", 10, 20), model("Z8", 10, 21)},
       "基准照片 #1 (DSC_0001.NEF)：Z8 [10 × 20]\n不一致的照片：\n  • #3  DSC_0003.NEF (Z8)\n"},
      {"model differs in case",
       {model("Z8", 10, 20), model("z8", 10, 20)},
       "基准照片 #1 (DSC_0001.NEF)：Z8 [10 × 20]\n不一致的照片：\n  • #2  DSC_0002.NEF (z8)\n"},
      {"model differs by an inner space",
       {model("NIKON Z8", 10, 20), model("NIKON  Z8", 10, 20)},
       "基准照片 #1 (DSC_0001.NEF)：NIKON Z8 [10 × 20]\n不一致的照片：\n  • #2  DSC_0002.NEF (NIKON  Z8)\n"},
      {"frames without a model before the reference",
       {model("", 1, 1), model("", 5, 5), model("Z8", 10, 20), model("", 10, 21),
        model("Z9", 0, 0)},
       "基准照片 #3 (DSC_0003.NEF)：Z8 [10 × 20]\n不一致的照片：\n  • #4  DSC_0004.NEF\n"
       "  • #5  DSC_0005.NEF (Z9)\n"},
      {"reference without a size: models still compared",
       {model("Z8", 0, 0), model("Z8", 10, 20), model("Z9", 10, 20)},
       "基准照片 #1 (DSC_0001.NEF)：Z8\n不一致的照片：\n  • #3  DSC_0003.NEF (Z9)\n"},
      {"reference without a size: the first later size counts",
       {model("Z8", 0, 0), model("Z8", 10, 20), model("Z8", 10, 20), model("Z8", 10, 21)},
       "基准照片 #1 (DSC_0001.NEF)：Z8\n不一致的照片：\n  • #4  DSC_0004.NEF (Z8)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureOf(c.frames), header + c.body + closing);
  }
}

TEST(PreflightTest, PassingSetsGiveTheSummary) {
  const auto frameOf = [](std::string name, std::uint32_t w, std::uint32_t h) {
    return buildNef(pixelShiftFrame(std::move(name), w, h));
  };
  // Four bytes of the built file are changed so that its maker note is not recognised. The case
  // below expects such a frame to pass.
  std::string unrecognised = buildNef(pixelShiftFrame("NIKON Z8", 8256, 5504));
  unrecognised.replace(unrecognised.find("0100\x01"), 4, "0101");
  NefFixture noDepth = pixelShiftFrame();
  // A BitsPerSample of 0 leaves the frame's depth unknown, so the summary drops "14-bit".
  noDepth.bitsPerSample = 0;
  const std::string unknownDepth = buildNef(noDepth);
  const struct {
    const char* name;
    std::vector<std::string> frames;
    std::string summary;
  } cases[] = {
      {"four frames", {kOk, kOk, kOk, kOk}, "NIKON Z8 (8256 × 5504, 14-bit .NEF)"},
      {"an unrecognised maker note is not refused",
       {kOk, unrecognised},
       "NIKON Z8 (8256 × 5504, 14-bit .NEF)"},
      {"a frame without width is no size mismatch",
       {frameOf("Z8", 10, 20), frameOf("Z8", 0, 30)},
       "Z8 (10 × 20, 14-bit .NEF)"},
      {"reference without sizes", {frameOf("Z8", 0, 20), frameOf("Z8", 10, 20)}, "Z8"},
      {"no model anywhere", {frameOf("", 10, 20), frameOf("", 10, 21)}, "Nikon RAW"},
      {"a bit depth unknown is not called 14-bit",
       {kOk, unknownDepth},
       "NIKON Z8 (8256 × 5504, .NEF)"},
      {"no frames", {}, "Nikon RAW"},
  };
  // These sequences are written with Shots::Numbered, so four kOk copies become shots 1 to 4 and
  // pass. Given as is, the same copies are refused as repeated shots.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sequence sequence(c.frames);
    std::string summary;
    // Preset to "stale" so the test shows a pass clears the message to "".
    std::string message = "stale";
    EXPECT_TRUE(validatePixelShiftSequence(sequence.paths, summary, message)) << message;
    EXPECT_EQ(summary, c.summary);
    EXPECT_EQ(message, "");
  }
}

}  // namespace
}  // namespace zelvatrin

namespace zelvatrin {
namespace {

// A Model holding CR, LF and NUL must not add lines of its own to the one-line summary.
TEST(PreflightTest, ModelWithLineBreaksStaysOneLine) {
  // The length of 36 is given so the embedded NUL and the text after it stay in the model.
  const std::string model("NIKON Z8\r\nOUTPUT=/other/file\n\0CODE=0", 36);
  const std::string frame = buildNef(pixelShiftFrame(model, 100, 50));
  Sequence sequence({frame, frame, frame, frame});
  std::string summary;
  std::string message;
  ASSERT_TRUE(validatePixelShiftSequence(sequence.paths, summary, message)) << message;
  // The three-character search set includes the NUL, which a plain literal would cut off.
  EXPECT_EQ(summary.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << summary;
  // The expected text shows each CR, LF and NUL replaced by '?'.
  EXPECT_EQ(summary.rfind("NIKON Z8??OUTPUT=/other/file??CODE=0", 0), 0u) << summary;
}

}  // namespace
}  // namespace zelvatrin

namespace zelvatrin {
namespace {

using namespace zelvatrin::testing;

// Burst records as a Z body writes them: card folder 100, NEF, first file 103 or 107.
constexpr std::uint32_t kBurst103 = 100u << 19 | 103u << 5 | 2u;
// Differs from kBurst103 only in the first file number, so the two records name two bursts in the
// same folder.
constexpr std::uint32_t kBurst107 = 100u << 19 | 107u << 5 | 2u;

// The burst record is "0100" followed by three 32-bit values in the builder's byte order: the
// burst, the shot number and 1.
std::string shotOf(std::uint32_t burst, std::uint32_t shot) {
  const TiffBuilder order(true);
  NefFixture frame = pixelShiftFrame();
  std::string record = "0100";  // appended: GCC 12 -O3 misreads a literal + temporary (-Wrestrict)
  record += order.u32(burst);
  record += order.u32(shot);
  record += order.u32(1);
  frame.burstRecordBytes = record;
  return buildNef(frame);
}

std::string unrecorded(std::uint32_t width = 8256, std::uint32_t height = 5504) {
  NefFixture frame = pixelShiftFrame("NIKON Z8", width, height);
  // Removes the burst record, so the frame carries none.
  frame.burstRecordBytes.reset();
  return buildNef(frame);
}

// Like failureOf, but for paths that are already written and must stay as they are.
std::string failureOfPaths(const std::vector<std::string>& paths) {
  std::string summary = "kept";
  std::string message;
  EXPECT_FALSE(validatePixelShiftSequence(paths, summary, message));
  EXPECT_EQ(summary, "kept");
  return message;
}

// What the engine refuses only after reading every frame is refused here by name.
TEST(PreflightTest, FramesMustBeOneBurstWithEachShotOnceAndOfACameraSize) {
  const std::string oversized = buildNef(pixelShiftFrame("NIKON Z8", 60000, 60000));
  const struct {
    const char* name;
    std::vector<std::string> frames;
    std::string message;
  } cases[] = {
      {"two frames each of two bursts",
       {shotOf(kBurst103, 1), shotOf(kBurst103, 2), shotOf(kBurst107, 3), shotOf(kBurst107, 4)},
       "所选照片混入了不同批次的像素位移连拍，无法合并为同一张 .NEFX：\n\n"
       "基准照片 #1 (DSC_0001.NEF)：文件夹 100 中编号 0103 起的连拍\n不属于同一次连拍的照片：\n"
       "  • #3  DSC_0003.NEF [文件夹 100 中编号 0107 起的连拍]\n"
       "  • #4  DSC_0004.NEF [文件夹 100 中编号 0107 起的连拍]\n"
       "\n请确保单次选中的照片全部来自同一次像素位移拍摄序列。"},
      {"a shot repeated",
       {shotOf(kBurst103, 1), shotOf(kBurst103, 2), shotOf(kBurst103, 2), shotOf(kBurst103, 4)},
       "检测到 1 张照片与前面的照片是同一次连拍中的同一帧（同一帧被重复选中）：\n\n"
       "  • #3  DSC_0003.NEF [第 2 帧，与 #2 重复]\n"
       "\n每一帧只能选中一次，请选中同一次像素位移拍摄序列中的全部照片。"},
      {"copies of one frame",
       {kOk, kOk, kOk, kOk},
       "检测到 3 张照片与前面的照片是同一次连拍中的同一帧（同一帧被重复选中）：\n\n"
       "  • #2  DSC_0002.NEF [第 1 帧，与 #1 重复]\n"
       "  • #3  DSC_0003.NEF [第 1 帧，与 #1 重复]\n"
       "  • #4  DSC_0004.NEF [第 1 帧，与 #1 重复]\n"
       "\n每一帧只能选中一次，请选中同一次像素位移拍摄序列中的全部照片。"},
      {"a shot missing",
       {shotOf(kBurst103, 1), shotOf(kBurst103, 2), shotOf(kBurst103, 3), shotOf(kBurst103, 5)},
       "所选照片在同一次连拍中不连续，缺少第 4 帧：\n\n"
       "  • #3  DSC_0003.NEF [第 3 帧]\n  • #4  DSC_0004.NEF [第 5 帧]\n"
       "\n请选中同一次像素位移连拍中连续拍摄的全部照片，中间不能缺帧。"},
      {"60000 × 60000 declared, before anything about the burst",
       {oversized, oversized, kOk, kOk},
       "检测到 2 张照片声明的 RAW 图像尺寸超出任何相机的传感器（文件可能已损坏）：\n\n"
       "  • #1  DSC_0001.NEF [60000 × 60000]\n  • #2  DSC_0002.NEF [60000 × 60000]\n"
       "\n请确认所选照片均为相机拍摄的完整、未损坏的 .NEF 原片。"},
      {"one side beyond the limit",
       {unrecorded(32769, 100), unrecorded(32769, 100)},
       "检测到 2 张照片声明的 RAW 图像尺寸超出任何相机的传感器（文件可能已损坏）：\n\n"
       "  • #1  DSC_0001.NEF [32769 × 100]\n  • #2  DSC_0002.NEF [32769 × 100]\n"
       "\n请确认所选照片均为相机拍摄的完整、未损坏的 .NEF 原片。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sequence sequence(c.frames, Shots::AsGiven);
    EXPECT_EQ(failureOfPaths(sequence.paths), c.message);
  }
}

// Shots may come in any order, a run may start past shot 1, frames with no record pass, and a gap
// is not judged once any frame lacks a record. 16384 × 16384 passes.
TEST(PreflightTest, BurstsTheEngineMergesPass) {
  const struct {
    const char* name;
    std::vector<std::string> frames;
  } cases[] = {
      {"shots given out of order",
       {shotOf(kBurst103, 3), shotOf(kBurst103, 1), shotOf(kBurst103, 4), shotOf(kBurst103, 2)}},
      {"a later run of shots of a longer burst",
       {shotOf(kBurst103, 5), shotOf(kBurst103, 6), shotOf(kBurst103, 7), shotOf(kBurst103, 8)}},
      {"frames without a record (distinct files)",
       {unrecorded(), unrecorded(), unrecorded(), unrecorded()}},
      {"a gap is not judged when some frame has no record",
       {shotOf(kBurst103, 1), unrecorded(), shotOf(kBurst103, 3), unrecorded()}},
      {"the largest size within the limit: 16384 × 16384",
       {unrecorded(16384, 16384), unrecorded(16384, 16384)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sequence sequence(c.frames, Shots::AsGiven);
    std::string summary;
    std::string message;
    EXPECT_TRUE(validatePixelShiftSequence(sequence.paths, summary, message)) << message;
  }
  Sequence tooMany({unrecorded(16385, 16384), unrecorded(16385, 16384)}, Shots::AsGiven);
  // One pixel wider, at 16385 × 16384, the same two frames are refused as oversized.
  EXPECT_NE(failureOfPaths(tooMany.paths).find("[16385 × 16384]"), std::string::npos);
}

// One file named four times, by one path, another spelling or a hard link, is refused as
// such, also without a burst record to tell.
TEST(PreflightTest, OneFileNamedSeveralTimesIsRefused) {
  // Two distinct files with no burst record; the end of the test shows they pass on their own.
  Sequence sequence({unrecorded(), unrecorded()}, Shots::AsGiven);
  const std::filesystem::path first = pathFromUtf8(sequence.paths[0]);
  std::vector<std::string> spellings{sequence.paths[0], sequence.paths[0],
                                     pathToUtf8(first.parent_path() / "." / first.filename())};
  std::error_code error;
  std::filesystem::create_hard_link(first, sequence.dir.file("link.NEF"), error);
  // Where the hard link cannot be made, the first path is used again, so all four names still name
  // one file.
  spellings.push_back(error ? sequence.paths[0] : pathToUtf8(sequence.dir.file("link.NEF")));
  const std::string message = failureOfPaths(spellings);
  EXPECT_EQ(message.rfind("检测到 3 张照片与前面的照片是同一个文件（同一张照片被重复选中）：\n\n"
                          "  • #2  DSC_0001.NEF [与 #1 为同一文件]\n"
                          "  • #3  DSC_0001.NEF [与 #1 为同一文件]\n",
                          0),
            0u)
      << message;
  // The fourth bullet, whichever name it has, comes last and is followed by the advice.
  EXPECT_NE(message.find("[与 #1 为同一文件]\n\n每张照片只能选中一次"), std::string::npos)
      << message;

  std::string summary;
  std::string passed;
  // The two distinct files pass, so the refusal above comes only from the repeated names.
  EXPECT_TRUE(validatePixelShiftSequence(sequence.paths, summary, passed)) << passed;
}

}  // namespace
}  // namespace zelvatrin

namespace zelvatrin {
namespace {

// Frames written by real Nikon bodies, from the shared sample folder.

// Copies made into shots 1 to 4 of its burst: a sequence. The file named four times is one
// shot four times, which no merge can use.
TEST(PreflightRealNefTest, FourShotsMadeOfAZrFrameFormASequenceButTheFrameFourTimesDoesNot) {
  const std::string path = testing::realNefSample("ZR.NEF");
  // realNefSample gives "" when the shared samples are absent, and the test is then skipped.
  if (path.empty()) GTEST_SKIP() << "shared real-nef samples are not available";
  testing::TempDir dir;
  const auto shots =
      testing::asOneBurst(std::vector<std::string>(4, testing::readFileBytes(pathFromUtf8(path))));
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < shots.size(); ++i) {
    std::string name = "ZR_";  // appended: GCC 12 -O3 misreads a literal + temporary (-Wrestrict)
    name += std::to_string(i + 1);
    paths.push_back(pathToUtf8(dir.write(name + ".NEF", shots[i])));
  }
  std::string summary = "unchanged";
  std::string message = "unchanged";
  EXPECT_TRUE(validatePixelShiftSequence(paths, summary, message)) << message;
  EXPECT_EQ(summary, "NIKON ZR (6064 × 4040, 14-bit .NEF)");
  EXPECT_EQ(message, "");

  summary = "unchanged";
  // The same path four times is refused as one file repeated, and the summary keeps its earlier
  // value.
  EXPECT_FALSE(validatePixelShiftSequence({path, path, path, path}, summary, message));
  EXPECT_EQ(summary, "unchanged");
  EXPECT_NE(message.find("  • #4  ZR.NEF [与 #1 为同一文件]\n"), std::string::npos) << message;
}

TEST(PreflightRealNefTest, AZ50IIFrameIsRefusedWithItsModel) {
  const std::string zr = testing::realNefSample("ZR.NEF");
  const std::string z50 = testing::realNefSample("Z50II.NEF");
  if (zr.empty() || z50.empty()) GTEST_SKIP() << "shared real-nef samples are not available";
  std::string summary;
  std::string message;
  // The Z50II frame among ZR frames is listed with its own model.
  EXPECT_FALSE(validatePixelShiftSequence({zr, z50, zr, zr}, summary, message));
  EXPECT_NE(message.find("  • #2  Z50II.NEF (NIKON Z50_2)\n"), std::string::npos) << message;
}

}  // namespace
}  // namespace zelvatrin
