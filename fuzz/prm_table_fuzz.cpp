// The engine's camera table prm.bin lies beside the engine library, where anyone may have
// damaged or replaced it, and its readable source cameras.txt is read by the build. The
// bytes are read as a whole file, as a body behind a sound header (a checksum would turn
// away almost every mutation before the body is read) and as the readable text; a table
// that decodes must encode to bytes that decode to the same table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine_abi/prm_file.h"
#include "openengine/prm/camera_params.h"

using namespace zelvatrin;
using namespace zelvatrin::openengine;

namespace {

void putLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::string withSoundHeader(std::string_view body) {
  std::string file(kPrmMagic);
  putLittleEndian(file, kCameraParamsVersion, 2);
  putLittleEndian(file, 0, 2);
  putLittleEndian(file, body.size(), 4);
  putLittleEndian(file, fnv1a64(body), 8);
  file.append(body);
  return file;
}

void decodeAndRoundTrip(std::string_view bytes) {
  const CameraTableResult decoded = decodeCameraTable(bytes);
  if (!decoded.ok) return;
  const std::string encoded = encodeCameraTable(decoded.table);
  const CameraTableResult again = decodeCameraTable(encoded);
  if (!again.ok || encodeCameraTable(again.table) != encoded) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)prmFileDamaged(bytes);
  decodeAndRoundTrip(bytes);
  // A body longer than a u32 says cannot be framed; prm.bin's own limit is far below it.
  if (size <= kPrmMaxFileBytes) decodeAndRoundTrip(withSoundHeader(bytes));
  (void)parseCameraText(bytes);
  return 0;
}
