/*
 * Fills a ParameterFileCheck for prm.bin beside the executable. A regular, non-empty file counts
 * as present, and only a present one is read and judged for damage by the shared prm_file rules.
 */
#include "engine/parameter_file.h"

#include <fstream>
#include <system_error>

#include "engine/engine_loader.h"
#include "engine_abi/prm_file.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace zelvatrin {
namespace {

// Reads one byte beyond the largest sound file, so an oversized one shows as such.
bool damagedOnDisk(const std::string& path) {
  std::ifstream in(pathFromUtf8(path), std::ios::binary);
  std::string bytes(kPrmMaxFileBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // gcount gives the bytes actually read. A file that fails to open yields none and so is not
  // judged damaged.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return prmFileDamaged(bytes);
}

}  // namespace

ParameterFileCheck checkParameterFile() {
  ParameterFileCheck check;
  check.path = parameterFilePath(check.hostBase);
  const auto file = pathFromUtf8(check.path);
  std::error_code error;
  if (!isRegularFile(file, error) || error) return check;
  check.size = fileSize(file, error);
  check.present = !error && check.size != 0;
  if (!check.present) check.size = 0;
  check.damaged = check.present && damagedOnDisk(check.path);
  return check;
}

}  // namespace zelvatrin
