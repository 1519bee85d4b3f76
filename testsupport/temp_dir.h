#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zelvatrin::testing {

/// A fresh folder under the system's temporary directory, removed with everything in it
/// when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// The folder joined with a relative UTF-8 name.
  std::filesystem::path file(std::string_view utf8Name) const;
  /// Writes `contents` to a file (creating parent folders) and returns its path.
  std::filesystem::path write(std::string_view utf8Name, std::string_view contents) const;

 private:
  std::filesystem::path path_;
};

/// The whole content of a file ("" when it cannot be read).
std::string readFileBytes(const std::filesystem::path& path);

/// The shared sample folder (ZELVATRIN_SHARED_DIR), or "" when it is not there.
std::filesystem::path sharedDir();

/// The UTF-8 path of a real Nikon frame in the shared sample folder, or "" when it is not there.
std::string realNefSample(const char* name);

}  // namespace zelvatrin::testing
