/*
 * Converts the camera table to and from the prm.bin bytes and reads it from disk.
 * encodeCameraTable builds the body first, so that the body's length and FNV-1a checksum can go
 * into the header ahead of it. decodeCameraTable checks the magic, version, length and checksum
 * before it parses the body with a Cursor. It then requires the camera list to use every body byte
 * exactly. loadCameraTable only gathers the file's bytes and puts the path in front of the
 * decoder's error.
 */
#include "openengine/prm/camera_params.h"

#include <fstream>
#include <iterator>

#include "platform/text.h"

namespace zelvatrin::openengine {
namespace {

// Caps the count a body may claim; it is checked before the camera vector is resized from that
// count.
constexpr std::uint32_t kMaxCameras = 4096;

// Writes the low `bytes` bytes of `value`, least significant first: 0x0102 in two bytes gives
// 0x02, then 0x01.
void putLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A text is its length in two bytes, followed by its bytes with no terminator.
void putText(std::string& out, const std::string& text) {
  putLe(out, text.size(), 2);
  out += text;
}

// Sticky-failure reader: a read past the end yields 0 and marks the cursor failed.
struct Cursor {
  std::string_view bytes;
  std::size_t position = 0;
  bool failed = false;

  // Reads `count` bytes little-endian. The test compares against the bytes remaining, so it cannot
  // overflow. Once failed, every later read gives 0 without moving, so callers check `failed` only
  // once, at the end.
  std::uint64_t take(std::size_t count) {
    if (failed || count > bytes.size() - position) {
      failed = true;
      return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
      value |= std::uint64_t{static_cast<unsigned char>(bytes[position + i])} << (8 * i);
    position += count;
    return value;
  }
  // A zero length is a valid empty text; a length that runs past the body fails the cursor.
  std::string text() {
    const auto length = static_cast<std::size_t>(take(2));
    if (failed || length > bytes.size() - position) {
      failed = true;
      return {};
    }
    std::string value(bytes.substr(position, length));
    position += length;
    return value;
  }
};

// Reads the fields in exactly the order encodeCameraTable writes them. A short body does not stop
// the reads early; it leaves zeros and a failed cursor.
void readCamera(Cursor& cursor, CameraParams& camera) {
  camera.model = cursor.text();
  camera.uniqueModel = cursor.text();
  camera.whiteLevel = static_cast<std::uint16_t>(cursor.take(2));
  camera.blackLevel = static_cast<std::uint16_t>(cursor.take(2));
  // Matrix entries go through u32 so that the four bytes come back as a signed value: -2, written
  // as 0xFFFFFFFE, reads as -2.
  for (auto& v : camera.matrixA)
    v = static_cast<std::int32_t>(static_cast<std::uint32_t>(cursor.take(4)));
  for (auto& v : camera.matrixD65)
    v = static_cast<std::int32_t>(static_cast<std::uint32_t>(cursor.take(4)));
}

CameraTableResult failure(std::string error) {
  CameraTableResult result;
  result.error = std::move(error);
  return result;
}

}  // namespace

std::string encodeCameraTable(const CameraTable& table) {
  std::string body;
  putLe(body, table.cameras.size(), 4);
  putLe(body, table.fallbackIndex, 4);
  for (const auto& camera : table.cameras) {
    putText(body, camera.model);
    putText(body, camera.uniqueModel);
    putLe(body, camera.whiteLevel, 2);
    putLe(body, camera.blackLevel, 2);
    for (const auto v : camera.matrixA) putLe(body, static_cast<std::uint32_t>(v), 4);
    for (const auto v : camera.matrixD65) putLe(body, static_cast<std::uint32_t>(v), 4);
  }
  // Header order: magic, version, a zero u16, body length, then body checksum.
  std::string out(kPrmMagic);
  putLe(out, kCameraParamsVersion, 2);
  putLe(out, 0, 2);
  putLe(out, body.size(), 4);
  putLe(out, fnv1a64(body), 8);
  return out + body;
}

CameraTableResult decodeCameraTable(std::string_view bytes) {
  const auto header = readPrmHeader(bytes);
  if (!header) return failure("not a parameter file");
  if (header->version != kCameraParamsVersion)
    return failure("unsupported version " + std::to_string(header->version));
  switch (prmBodyFault(*header, bytes)) {
    case PrmBodyFault::kLength: return failure("truncated or padded");
    case PrmBodyFault::kChecksum: return failure("checksum mismatch (damaged)");
    case PrmBodyFault::kNone: break;
  }
  // The body starts after the fixed header; prmBodyFault has already matched its length against
  // the header.
  const auto body = bytes.substr(kPrmHeaderBytes);

  Cursor cursor{body};
  const auto count = cursor.take(4);
  CameraTableResult result;
  result.table.fallbackIndex = static_cast<std::size_t>(cursor.take(4));
  // A table needs at least one camera and a fallback index inside the list, so two cameras allow a
  // fallback of 0 or 1.
  if (count == 0 || count > kMaxCameras || result.table.fallbackIndex >= count)
    return failure("bad camera count");
  result.table.cameras.resize(static_cast<std::size_t>(count));
  for (auto& camera : result.table.cameras) readCamera(cursor, camera);
  // Bytes left over after the last camera are an error, just as a short read is.
  if (cursor.failed || cursor.position != body.size()) return failure("malformed camera list");
  result.ok = true;
  return result;
}

CameraTableResult loadCameraTable(const std::string& utf8Path) {
  std::ifstream in(pathFromUtf8(utf8Path), std::ios::binary);
  if (!in) return failure("cannot read camera parameter file " + utf8Path);
  std::string bytes;
  char chunk[4096];
  // The condition also takes the final partial chunk, whose read fails but whose gcount is above
  // zero. The size check stops an oversized file before all of it is held in memory.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kPrmMaxFileBytes)
      return failure("camera parameter file " + utf8Path + ": too large");
  }
  auto result = decodeCameraTable(bytes);
  if (!result.ok) result.error = "camera parameter file " + utf8Path + ": " + result.error;
  return result;
}

// Matches the Model text exactly and case-sensitively; among duplicate models the first one wins.
// Choosing the fallback is left to the caller.
const CameraParams* findCamera(const CameraTable& table, std::string_view model) {
  for (const auto& camera : table.cameras)
    if (camera.model == model) return &camera;
  return nullptr;
}

}  // namespace zelvatrin::openengine
