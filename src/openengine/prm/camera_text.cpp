/*
 * Parses the readable camera table line by line: the first word of each line is a keyword, and
 * TextParser tracks whether a camera block is open. Blank lines and lines starting with '#' are
 * skipped. The first line the parser rejects ends the parse, and the error gives that line's
 * number. After the last line, a version, at least one closed camera block and a fallback naming a
 * listed camera are all required.
 */
#include <sstream>

#include "openengine/prm/camera_params.h"

namespace zelvatrin::openengine {
namespace {

// Everything after the keyword, without surrounding blanks.
std::string restOfLine(std::istringstream& words) {
  // Strips spaces and tabs at both ends, and a trailing carriage return, so CRLF files read the
  // same.
  std::string rest;
  std::getline(words, rest);
  const auto first = rest.find_first_not_of(" \t");
  const auto last = rest.find_last_not_of(" \t\r");
  return first == std::string::npos ? std::string{} : rest.substr(first, last - first + 1);
}

// Requires exactly nine integers; a tenth word makes the line fail.
bool readNumbers(std::istringstream& words, std::array<std::int32_t, 9>& values) {
  for (auto& v : values)
    if (!(words >> v)) return false;
  std::string extra;
  return !(words >> extra);
}

// Levels must lie in 1..65535; 0, negative values and non-numbers fail.
bool readLevel(std::istringstream& words, std::uint16_t& level) {
  long value = -1;
  if (!(words >> value) || value <= 0 || value > 65535) return false;
  level = static_cast<std::uint16_t>(value);
  return true;
}

struct TextParser {
  CameraTableResult result;
  std::string fallbackModel;
  CameraParams current;
  bool inCamera = false;
  bool versionSeen = false;

  // A camera line inside an open block matches none of the block keywords and fails. Version and
  // fallback lines are accepted anywhere.
  bool line(const std::string& keyword, std::istringstream& words) {
    if (keyword == "version") {
      int version = 0;
      versionSeen = (words >> version) && version == kCameraParamsVersion;
      return versionSeen;
    }
    if (keyword == "fallback") return !(fallbackModel = restOfLine(words)).empty();
    if (keyword == "camera" && !inCamera) {
      current = CameraParams{};
      current.model = restOfLine(words);
      inCamera = !current.model.empty();
      return inCamera;
    }
    if (!inCamera) return false;
    if (keyword == "unique") return !(current.uniqueModel = restOfLine(words)).empty();
    if (keyword == "white") return readLevel(words, current.whiteLevel);
    if (keyword == "black") return readLevel(words, current.blackLevel);
    if (keyword == "matrixA") return readNumbers(words, current.matrixA);
    if (keyword == "matrixD65") return readNumbers(words, current.matrixD65);
    if (keyword == "end") return finishCamera();
    return false;
  }

  // Omitted matrices stay zero. A block needs its unique name and a white level above black: white
  // 10 with black 20 fails.
  bool finishCamera() {
    inCamera = false;
    if (current.uniqueModel.empty() || current.whiteLevel <= current.blackLevel) return false;
    result.table.cameras.push_back(current);
    return true;
  }
};

}  // namespace

CameraTableResult parseCameraText(std::string_view text) {
  TextParser parser;
  std::istringstream lines{std::string(text)};
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword) || keyword[0] == '#') continue;
    if (!parser.line(keyword, words)) {
      parser.result.error = "line " + std::to_string(number) + ": cannot use \"" + line + "\"";
      return parser.result;
    }
  }
  auto& result = parser.result;
  if (!parser.versionSeen || parser.inCamera || result.table.cameras.empty()) {
    result.error = "missing version line, camera block or its end";
    return result;
  }
  // Without a fallback line the name is empty and matches no camera, since a camera line needs a
  // model. Among duplicate models, the last match sets the index.
  for (std::size_t i = 0; i < result.table.cameras.size(); ++i)
    if (result.table.cameras[i].model == parser.fallbackModel) {
      result.table.fallbackIndex = i;
      result.ok = true;
    }
  if (!result.ok)
    result.error = "fallback camera \"" + parser.fallbackModel + "\" is not in the table";
  return result;
}

}  // namespace zelvatrin::openengine
