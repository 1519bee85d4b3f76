// Writes the seed corpus of the NEF inspection fuzzer: one small frame per status and
// per record layout the inspection distinguishes. Run: make_nef_seeds fuzz/corpus/nef
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/tiff_builder.h"

namespace {

using namespace zelvatrin::testing;

// Takes the fixture by value, so each seed edits its own copy of a freshly built frame; the change
// is a plain function pointer, so only lambdas without captures can be passed.
NefFixture changed(NefFixture fixture, void (*change)(NefFixture&)) {
  change(fixture);
  return fixture;
}

// Each pair is a file name stem and the complete file bytes; the stems are all distinct, so no
// seed overwrites another in the output folder.
std::vector<std::pair<std::string, std::string>> seeds() {
  return {
      {"pixel_shift_ii", buildNef(pixelShiftFrame())},
      {"pixel_shift_mm", buildNef(changed(pixelShiftFrame(),
                                          [](NefFixture& f) {
                                            // File order and maker note order are both switched to
                                            // big-endian, and the burst record is rebuilt to
                                            // match, unlike the "file_ii_note" seed below, which
                                            // switches only the file.
                                            f.littleEndian = false;
                                            f.makerNoteLittleEndian = false;
                                            f.burstRecordBytes = burstRecord(false, 1, 1);
                                          }))},
      {"pixel_shift_mm_file_ii_note",
       buildNef(changed(pixelShiftFrame(), [](NefFixture& f) { f.littleEndian = false; }))},
      {"zr_style", buildNef(zrStylePixelShiftFrame())},
      {"burst_only", buildNef(changed(zrStylePixelShiftFrame(),
                                      [](NefFixture& f) { f.pixelShiftRecordBytes.reset(); }))},
      {"not_pixel_shift", buildNef(notPixelShiftFrame())},
      {"already_merged", buildNef(alreadyMergedFrame())},
      {"twelve_bit", buildNef(twelveBitFrame())},
      {"no_exif", buildNef(changed(pixelShiftFrame(), [](NefFixture& f) { f.withExif = false; }))},
      {"record_version_0101", buildNef(changed(pixelShiftFrame(),
                                               [](NefFixture& f) {
                                                 f.pixelShiftRecordBytes =
                                                     pixelShiftRecord(1, "0101");
                                               }))},
      {"record_past_end", buildNef(changed(pixelShiftFrame(),
                                           [](NefFixture& f) {
                                             // The record's bytes are dropped and a raw entry is
                                             // added in their place, so this seed carries the raw
                                             // entry instead of a built record.
                                             f.pixelShiftRecordBytes.reset();
                                             f.extraMakerNoteEntries = {
                                                 rawEntry(0x005E, 7, 28, 0x7FFFFF00)};
                                           }))},
      {"burst_short", buildNef(changed(zrStylePixelShiftFrame(),
                                       [](NefFixture& f) {
                                         // Keeps only the first 15 bytes of the burst record, so
                                         // the record ends early.
                                         f.burstRecordBytes = f.burstRecordBytes->substr(0, 15);
                                       }))},
      {"ifd0_rgb",
       buildNef(changed(pixelShiftFrame(),
                        [](NefFixture& f) {
                          f.extraIfd0Entries = {shortEntry(277, {3}), shortEntry(262, {2})};
                        }))},
      {"model_with_line_breaks",
       buildNef(pixelShiftFrame(std::string("NIKON Z8\r\nOUTPUT=/x\n\0CODE=0", 27)))},
      {"declares_60000_square", buildNef(pixelShiftFrame("NIKON Z8", 60000, 60000))},
      {"burst_shot_7_mm", buildNef(changed(pixelShiftFrame(),
                                           [](NefFixture& f) {
                                             f.makerNoteLittleEndian = false;
                                             f.burstRecordBytes = burstRecord(false, 7, 1);
                                           }))},
      {"unreadable", unreadableBytes()},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_nef_seeds <folder>\n";
    // Exit code 2 marks wrong usage, 1 a seed that could not be written.
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  std::error_code error;
  // The error is ignored here; a folder that cannot be made shows up as a failed write below.
  std::filesystem::create_directories(folder, error);
  for (const auto& [name, bytes] : seeds()) {
    // Truncation lets a rerun overwrite earlier seeds in place.
    std::ofstream out(folder / (name + ".nef"), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A stream that failed to open stays failed through the write, so this one check catches both.
    if (!out) {
      std::cerr << "cannot write " << name << "\n";
      return 1;
    }
  }
  return 0;
}
