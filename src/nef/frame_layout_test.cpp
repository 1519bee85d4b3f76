// Which directory is the primary raw image: the sub-IFD search and the IFD0 fallback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nef/frame_inspection.h"
#include "testsupport/tiff_builder.h"

namespace zelvatrin {
namespace {

using namespace zelvatrin::testing;

using Entries = std::vector<FixtureEntry>;

// One image directory: NewSubfileType (254) when given, width (256), a height (257) of half the
// width, and 14 bits (258). The test's check of height as width / 2 relies on this.
Entries image(std::optional<std::uint32_t> newSubfileType, std::uint32_t width) {
  Entries entries;
  if (newSubfileType) entries.push_back(longEntry(254, {*newSubfileType}));
  entries.push_back(longEntry(256, {width}));
  entries.push_back(longEntry(257, {width / 2}));
  entries.push_back(shortEntry(258, {14}));
  return entries;
}

// How IFD0 lists its sub-IFDs, given their offsets in order.
enum class ListAs { OneLong, LongList, ShortList, TwoEntries, PrependZeroAndJunk };

// Appends the sub-IFDs first so their offsets are known. It then appends an IFD0 that lists them
// under SubIFDs (330) as listAs says and ends with the model (272), and points the header at it.
std::string layout(const std::vector<Entries>& subIfds, ListAs listAs, Entries ifd0) {
  TiffBuilder file = tiffFile(true);
  std::vector<std::uint32_t> offsets;
  for (const auto& entries : subIfds) offsets.push_back(file.appendIfd(entries));
  switch (listAs) {
    case ListAs::OneLong: ifd0.push_back(longEntry(330, {offsets.at(0)})); break;
    case ListAs::LongList: ifd0.push_back(longEntry(330, offsets)); break;
    // SHORT is not an accepted type for SubIFDs, so no sub-IFD is read.
    case ListAs::ShortList: ifd0.push_back(shortEntry(330, offsets)); break;
    case ListAs::TwoEntries:
      ifd0.push_back(longEntry(330, {offsets.at(0)}));
      ifd0.push_back(longEntry(330, {offsets.begin() + 1, offsets.end()}));
      break;
    case ListAs::PrependZeroAndJunk:
      // Offsets 0, far past the end, and 3 come before the real ones; the case expects all three
      // to be passed over.
      offsets.insert(offsets.begin(), {0, 0x7FFFFFF0, 3});
      ifd0.push_back(longEntry(330, offsets));
      break;
  }
  ifd0.push_back(asciiEntry(272, "NIKON Z 6_3"));
  setIfd0Offset(file, file.appendIfd(ifd0));
  return file.bytes();
}

// Gives n thumbnails of width 160, then the primary, for n + 1 offsets. With 15 thumbnails that is
// 16 offsets, the most appendSubIfds accepts; with 16 it is 17, which drops the whole entry.
std::vector<Entries> thumbnailsThenPrimary(std::size_t thumbnails) {
  std::vector<Entries> list(thumbnails, image(1, 160));
  list.push_back(image(0, 6000));
  return list;
}

TEST(FrameLayoutTest, PrimaryImageIsTheFirstSubIfdWithNewSubfileTypeZero) {
  // In the last case, a first primary with no width ends the search, so its 6000-wide sibling is
  // never read. IFD0's width of 700 then fills the width that is still zero.
  const struct {
    const char* name;
    std::string bytes;
    std::uint32_t width;
  } cases[] = {
      {"one sub-IFD", layout({image(0, 6000)}, ListAs::OneLong, {}), 6000},
      {"second of three; the third is never read",
       layout({image(1, 160), image(0, 6000), image(0, 10)}, ListAs::LongList, {}), 6000},
      {"without NewSubfileType it is never primary",
       layout({image(std::nullopt, 500), image(0, 6000)}, ListAs::LongList, {}), 6000},
      {"zero, out-of-file and misaligned offsets are skipped",
       layout({image(0, 6000)}, ListAs::PrependZeroAndJunk, {}), 6000},
      {"a second SubIFDs entry appends",
       layout({image(1, 160), image(0, 6000)}, ListAs::TwoEntries, {}), 6000},
      {"sixteen offsets are all used", layout(thumbnailsThenPrimary(15), ListAs::LongList, {}),
       6000},
      {"seventeen offsets are ignored", layout(thumbnailsThenPrimary(16), ListAs::LongList, {}), 0},
      {"SHORT offsets are ignored", layout({image(0, 6000), image(0, 6000)}, ListAs::ShortList, {}),
       0},
      {"IFD0 is the fallback when its NewSubfileType is 0",
       layout({image(1, 160)}, ListAs::OneLong, image(0, 700)), 700},
      {"IFD0 without NewSubfileType is no fallback",
       layout({image(1, 160)}, ListAs::OneLong, image(std::nullopt, 700)), 0},
      {"a primary sub-IFD wins over IFD0", layout({image(0, 6000)}, ListAs::OneLong, image(0, 700)),
       6000},
      {"a primary without width leaves room for the IFD0 fallback",
       layout({{longEntry(254, {0})}, image(0, 6000)}, ListAs::LongList, image(0, 700)), 700},
  };
  // No layout has EXIF, so every status is NotPixelShift. A width of 0 means no image was chosen,
  // so the bit depth is 0 too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NefFrameInfo info = inspectNefBytes(c.bytes);
    EXPECT_EQ(info.status, FrameStatus::NotPixelShift);
    EXPECT_EQ(info.model, "NIKON Z 6_3");
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.width / 2);
    EXPECT_EQ(info.bitsPerSample, c.width == 0 ? 0 : 14);
  }
}

// Width keeps 10 because the later LONG pair points outside the file, and height takes the later
// 30. The RATIONAL bit depth yields nothing, and IFD0's later model replaces "first".
TEST(FrameLayoutTest, RepeatedTagsKeepTheLastReadableValue) {
  const std::string bytes =
      layout({{longEntry(254, {0}), longEntry(256, {10}), rawEntry(256, 4, 2, 0x7FFFFFF0),
               longEntry(257, {20}), longEntry(257, {30}), rawEntry(258, 5, 1, 8)}},
             ListAs::OneLong, {asciiEntry(272, "first")});
  const NefFrameInfo info = inspectNefBytes(bytes);
  EXPECT_EQ(info.width, 10u);
  EXPECT_EQ(info.height, 30u);
  EXPECT_EQ(info.bitsPerSample, 0);
  EXPECT_EQ(info.model, "NIKON Z 6_3");
}

}  // namespace
}  // namespace zelvatrin
