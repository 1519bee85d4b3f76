#pragma once
// The rows of a finished in-memory image (the doubled merge) as the DNG receives
// them: corrected for lateral CA when asked for and measurable, else the image's own rows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "openengine/merge/lateral_ca/lateral_ca.h"

namespace zelvatrin::openengine {

/// Measures the image once when `enabled` (one log line when it corrects anything, or
/// when it measured a displacement and left it) and hands out its rows top to bottom. The
/// image's pixels are half a sensor pixel wide. The measurement runs on `pool` when given.
class LateralCaStream {
 public:
  LateralCaStream(bool enabled, const std::vector<std::uint16_t>& rgb, std::uint32_t width,
                  std::uint32_t height, const std::string& outputName, WorkerPool* pool = nullptr);
  /// Rows [first, first + count), interleaved RGB; valid until the next call.
  const std::uint16_t* rows(std::uint32_t first, std::uint32_t count);

 private:
  const std::vector<std::uint16_t>& rgb_;
  std::uint32_t width_;
  std::optional<LateralCaCorrector> corrector_;
  std::vector<std::uint16_t> band_;
};

}  // namespace zelvatrin::openengine
