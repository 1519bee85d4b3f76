// The maker note copied into the DNG keeps every entry but the raw-layout ones.
#include "openengine/dng/maker_note_cleanup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "openengine/raw/nef_frame.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tiff_builder.h"

namespace zelvatrin::openengine {
namespace {

namespace ts = zelvatrin::testing;

// Copies the text byte for byte into the vector the cleanup takes.
std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The tags of the maker note's first directory, in order.
std::vector<std::uint32_t> tagsOf(const std::vector<std::uint8_t>& note) {
  // The embedded TIFF header starts at byte 10, and an 'I' there marks little-endian order.
  const bool little = note[10] == 'I';
  // Reads an n-byte unsigned value at `at` in the note's byte order; little-endian reverses the
  // byte index.
  const auto read = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | note[at + std::size_t(little ? n - 1 - i : i)];
    return v;
  };
  // The first-directory offset sits 4 bytes into the embedded header and counts from its start,
  // hence the added 10.
  const std::size_t ifd = 10 + read(14, 4);
  std::vector<std::uint32_t> tags;
  // Each entry is 12 bytes with the tag in its first 2.
  for (std::uint32_t i = 0; i < read(ifd, 2); ++i) tags.push_back(read(ifd + 2 + 12 * i, 2));
  return tags;
}

TEST(MakerNoteCleanup, DropsRawLayoutEntriesInBothByteOrders) {
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little ? "II" : "MM");
    // Of these tags 0x003d, 0x0045 and 0x0093 are raw-layout tags; the other three must survive in
    // order.
    const std::string note = ts::nikonMakerNote(
        little, {ts::shortEntry(0x0001, {2}), ts::shortEntry(0x003d, {1008, 1008, 1008, 1008}),
                 ts::shortEntry(0x0045, {8, 4, 6048, 4032}),
                 ts::bytesEntry(0x0056, 7, std::string(16, 'x')), ts::shortEntry(0x0093, {3}),
                 ts::shortEntry(0x00a7, {94})});
    const auto cleaned = makerNoteWithoutRawLayout(bytesOf(note));
    ASSERT_TRUE(cleaned.has_value());
    // Entries move in place and freed slots are zeroed, so the length never changes.
    EXPECT_EQ(cleaned->size(), note.size());
    EXPECT_EQ(tagsOf(*cleaned), (std::vector<std::uint32_t>{0x0001, 0x0056, 0x00a7}));
  }
}

TEST(MakerNoteCleanup, LeavesOutWhatIsNotANikonMakerNote) {
  const std::string good = ts::nikonMakerNote(true, {ts::shortEntry(0x0001, {2})});
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string badMagic = good;
  badMagic[0] = 'X';
  std::string badHeader = good;
  // Byte 12 is the first byte of the TIFF magic after the "II" mark, so the header is no longer
  // valid.
  badHeader[12] = 7;
  std::string hugeCount = good;
  // Writes 0xFF into the byte right after the 8-byte embedded header, meant to claim more entries
  // than the bytes can hold.
  hugeCount[10 + 8] = static_cast<char>(0xFF);
  const Case cases[] = {{"empty", ""},
                        {"other maker", badMagic},
                        {"no TIFF header", badHeader},
                        {"count beyond the end", hugeCount},
                        {"truncated", good.substr(0, 20)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(makerNoteWithoutRawLayout(bytesOf(c.bytes)).has_value());
  }
}

TEST(MakerNoteCleanup, RealZMakerNotesKeepAllButTheirRawLayout) {
  const std::filesystem::path dir = ts::sharedDir();
  // Skips unless the shared folder holds the real files.
  if (dir.empty() || !std::filesystem::exists(dir / "real-nef" / "ZR.NEF"))
    GTEST_SKIP() << "shared real NEF folder not available";
  for (const char* file : {"ZR.NEF", "Z50II.NEF"}) {
    SCOPED_TRACE(file);
    NefFrame frame;
    ASSERT_TRUE(readNefMetadata((dir / "real-nef" / file).string(), frame).ok);
    // 0x927C is the Exif MakerNote tag.
    const auto note = std::find_if(frame.exifEntries.begin(), frame.exifEntries.end(),
                                   [](const CopiedEntry& e) { return e.tag == 0x927C; });
    ASSERT_NE(note, frame.exifEntries.end());
    const auto cleaned = makerNoteWithoutRawLayout(note->value);
    ASSERT_TRUE(cleaned.has_value());
    std::vector<std::uint32_t> expected;
    for (const auto tag : tagsOf(note->value))
      if (std::find(std::begin(kRawLayoutMakerNoteTags), std::end(kRawLayoutMakerNoteTags), tag) ==
          std::end(kRawLayoutMakerNoteTags))
        expected.push_back(tag);
    EXPECT_EQ(tagsOf(*cleaned), expected);
    // Confirms the real notes had raw-layout tags to drop, so the equality above is not trivially
    // met.
    EXPECT_LT(expected.size(), tagsOf(note->value).size());
  }
}

}  // namespace
}  // namespace zelvatrin::openengine
