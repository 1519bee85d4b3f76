#pragma once
// Writes a NEF laid out like a Nikon Z body's: IFD0 with a small preview, SubIFD0 a
// full-size preview placeholder, SubIFD1 the lossless-compressed raw image, the EXIF IFD
// and a Nikon maker note with the records the open engine reads.

#include <cstdint>
#include <string>
#include <vector>

namespace zelvatrin::burstgen {

/// Everything one generated frame file says about itself.
struct NefFileSpec {
  std::string model = "NIKON Z 8";
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bitsPerSample = 14;
  std::uint16_t blackLevel14 = 1008;  // maker note 0x003D, 14-bit units
  double whiteBalanceRed = 2.0;       // maker note 0x000C
  double whiteBalanceBlue = 1.5;
  std::uint32_t cropLeft = 8, cropTop = 4;  // maker note 0x0045: this border on each side
  std::uint32_t burstStart = 0;             // maker note 0x0056 bytes 4-7
  std::uint32_t shotNumber = 1;
  bool pixelShift = true;
  std::uint16_t nefCompression = 3;  // maker note 0x0051 bytes 10-11
  std::string dateTime = "2025:06:01 12:00:00";
};

/// The 32-bit burst field of record 0x0056: card slot 1, `folder`, first file number, NEF.
std::uint32_t burstStartField(std::uint32_t folder, std::uint32_t firstNumber);

/// The complete file: metadata per `fileSpec`, `strip` as the raw image's single strip.
std::vector<std::uint8_t> buildNefFile(const NefFileSpec& fileSpec,
                                       const std::vector<std::uint8_t>& strip);

}  // namespace zelvatrin::burstgen
