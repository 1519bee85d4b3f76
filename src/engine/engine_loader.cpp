#include "engine/engine_loader.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "openengine/prm/prm_checksum.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"

namespace zelvatrin {
namespace {

constexpr const char* kParameterFileName = "prm.bin";

constexpr const char* kLibraryMissingText =
    "缺少合成引擎核心组件，请重新解压完整插件包或检查安全软件是否误删。";
constexpr const char* kEntryMissingText = "合成引擎组件校验失败，请重新解压安装完整插件包。";

// Windows' codes for "the module or one of its dependencies was not found" and "a needed
// library was not found": both usually mean the C++ runtime is not installed.
constexpr std::uint32_t kModuleNotFound = 126;
constexpr std::uint32_t kDependencyNotFound = 1157;

std::string joinToHostBase(const std::string& hostBase, const char* fileName) {
  if (hostBase.empty()) return fileName;
  return pathToUtf8(pathFromUtf8(hostBase) / fileName);
}

std::string loadFailedText(std::uint32_t code) {
  std::string text = "无法加载合成引擎组件（错误码 " + std::to_string(code) + "）。";
  if (code == kModuleNotFound || code == kDependencyNotFound) {
    text += "\n请确认系统已安装 Microsoft Visual C++ 2015–2022 Redistributable (x64) 运行库。";
  }
  return text;
}

// The open engine's prm.bin: "ZPRM", u16 version, u16 zero, u32 body length, u64 FNV-1a
// of the body, then the body; a few kilobytes.
constexpr std::size_t kParameterHeaderBytes = 20;
constexpr std::size_t kMaxParameterFileBytes = 1u << 20;

std::uint64_t littleEndianAt(const std::string& bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) {
    value |= std::uint64_t{static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)])}
             << (8 * i);
  }
  return value;
}

}  // namespace

bool parameterFileDamaged(const std::string& parameterFilePath) {
  std::ifstream in(pathFromUtf8(parameterFilePath), std::ios::binary);
  std::string bytes(kMaxParameterFileBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.compare(0, 4, "ZPRM") != 0) return false;
  if (bytes.size() < kParameterHeaderBytes || bytes.size() > kMaxParameterFileBytes) return true;
  const std::string_view body = std::string_view(bytes).substr(kParameterHeaderBytes);
  return littleEndianAt(bytes, 8, 4) != body.size() || littleEndianAt(bytes, 12, 8) != openengine::fnv1a64(body);
}

std::string hostBasePath() {
  const std::string executable = executablePath();
  if (executable.empty()) return {};
  return pathToUtf8(pathFromUtf8(executable).parent_path());
}

std::string parameterFilePath(std::string& hostBase) {
  hostBase = hostBasePath();
  return joinToHostBase(hostBase, kParameterFileName);
}

std::string engineLibraryPath() { return joinToHostBase(hostBasePath(), engineLibraryFileName()); }

bool loadMergeEngine(MergeEngine& engine) {
  engine.libraryPath = engineLibraryPath();
  const auto path = pathFromUtf8(engine.libraryPath);
  // Only a regular file (links followed) is tried: a folder or an unreadable entry of that
  // name counts as missing, so the loader never searches elsewhere for a bare name.
  std::error_code error;
  if (!isRegularFile(path, error) || error) {
    engine.loadError = kLibraryMissingText;
    return false;
  }
  std::uint32_t code = 0;
  // A cut-off or damaged file can fault inside the system loader: it is checked first and
  // refused with the code the system gives a bad image.
  if (!isCompleteLibraryFile(path, code)) {
    engine.loadError = loadFailedText(code);
    return false;
  }
  engine.library = loadLibrary(path, code);
  if (engine.library == nullptr) {
    engine.loadError = loadFailedText(code);
    return false;
  }
  void* symbol = findLibrarySymbol(engine.library, kEngineEntryPointName);
  if (symbol == nullptr) {
    engine.loadError = kEntryMissingText;
    return false;  // the library stays loaded; releaseMergeEngine unloads it
  }
  engine.entryPoint = reinterpret_cast<PixelShiftCombineFunction>(symbol);
  return true;
}

void releaseMergeEngine(MergeEngine& engine) {
  if (engine.library == nullptr) return;
  freeLibrary(engine.library);
  engine.library = nullptr;
  engine.entryPoint = nullptr;
}

}  // namespace zelvatrin
