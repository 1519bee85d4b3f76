/*
 * Gives each test a folder of its own under the temporary directory, removed with its contents on
 * destruction, and adds helpers that read whole files and find samples in an optional shared
 * folder. Filesystem errors are caught in error codes rather than thrown.
 */
#include "testsupport/temp_dir.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/text.h"

namespace zelvatrin::testing {

TempDir::TempDir() {
  // The steady-clock count and a per-process counter keep two folders made in the same clock tick
  // apart.
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::error_code error;
  const auto base = std::filesystem::temp_directory_path(error);
  // When the temporary directory cannot be found, the folder goes under the current one.
  path_ = (error ? std::filesystem::path(".") : base) /
          ("zelvatrin-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(path_, error);
}

TempDir::~TempDir() {
  std::error_code error;
  // The error_code form keeps the destructor from throwing.
  std::filesystem::remove_all(path_, error);
}

// Names are written with '/' in tests; the program answers with the platform's own
// separator (GetFullPathNameW gives backslashes), so the paths handed out use it too.
std::filesystem::path TempDir::file(std::string_view utf8Name) const {
  return (path_ / pathFromUtf8(utf8Name)).make_preferred();
}

std::filesystem::path TempDir::write(std::string_view utf8Name, std::string_view contents) const {
  const auto target = file(utf8Name);
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  // trunc drops any earlier content; binary keeps "\n" from turning into "\r\n" on Windows.
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  return target;
}

std::string readFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path sharedDir() {
  const char* dir = std::getenv("ZELVATRIN_SHARED_DIR");
  if (dir == nullptr) return {};
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) return {};
  return dir;
}

std::string realNefSample(const char* name) {
  const auto dir = sharedDir();
  if (dir.empty()) return {};
  const auto path = dir / "real-nef" / name;
  // A missing, unreadable or empty file gives "", so an empty sample counts as absent.
  return readFileBytes(path).empty() ? std::string() : pathToUtf8(path);
}

}  // namespace zelvatrin::testing
