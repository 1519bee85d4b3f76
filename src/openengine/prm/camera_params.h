#pragma once
// The engine's camera parameter file prm.bin: per camera model the colour matrices and
// the sensor's white and black levels. The readable source is prm/cameras.txt; a build
// step compiles it into the binary form that ships beside the engine library.
//
// Binary layout: the header of engine_abi/prm_file.h, then the body, little-endian:
// u32 camera count, u32 fallback index, and per camera u16-prefixed Model and
// UniqueCameraModel texts, u16 white, u16 black, 9 + 9 i32 matrix entries (times 10000).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine_abi/prm_file.h"

namespace zelvatrin::openengine {

inline constexpr std::uint16_t kCameraParamsVersion = 1;

/// Colour and level data for one camera model.
struct CameraParams {
  std::string model;                        // IFD0 Model text, e.g. "NIKON Z 8"
  std::string uniqueModel;                  // DNG UniqueCameraModel, e.g. "Nikon Z 8"
  std::uint16_t whiteLevel = 0;             // 14-bit units
  std::uint16_t blackLevel = 0;             // 14-bit units
  std::array<std::int32_t, 9> matrixA{};    // XYZ -> camera under light A, times 10000
  std::array<std::int32_t, 9> matrixD65{};  // XYZ -> camera under D65, times 10000
};

/// The whole parameter table.
struct CameraTable {
  std::vector<CameraParams> cameras;
  std::size_t fallbackIndex = 0;  // used for a model not in the table
};

/// A table or an error line saying what is wrong.
struct CameraTableResult {
  bool ok = false;
  CameraTable table;
  std::string error;
};

/// Parses the readable table (cameras.txt); the error names the line.
CameraTableResult parseCameraText(std::string_view text);

/// The binary prm.bin bytes of `table`.
std::string encodeCameraTable(const CameraTable& table);

/// Decodes prm.bin bytes; a wrong magic, version, length or checksum is an error.
CameraTableResult decodeCameraTable(std::string_view bytes);

/// Reads and decodes the file at `utf8Path`; the error names the file.
CameraTableResult loadCameraTable(const std::string& utf8Path);

/// The entry for `model`, or null when it is not in the table.
const CameraParams* findCamera(const CameraTable& table, std::string_view model);

}  // namespace zelvatrin::openengine
