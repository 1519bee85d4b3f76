/*
 * Hands out a finished interleaved RGB image row by row, either straight from the caller's vector
 * or, when lateral CA was measured and found active, through a corrector that reads the same rows
 * via a copying source. The constructor measures once; rows() then returns either a pointer into
 * the image or the reused band_ buffer.
 */
#include "openengine/merge/lateral_ca/lateral_ca_stream.h"

#include <algorithm>

#include "openengine/common/engine_log.h"

namespace zelvatrin::openengine {

LateralCaStream::LateralCaStream(bool enabled, const std::vector<std::uint16_t>& rgb,
                                 std::uint32_t width, std::uint32_t height,
                                 const std::string& outputName, WorkerPool* pool)
    : rgb_(rgb), width_(width) {
  if (!enabled) return;
  // Copies three samples per pixel from rgb_, a reference, so the caller's vector must outlive the
  // stream.
  const RgbRowSource source = [this](std::uint32_t first, std::uint32_t count, std::uint16_t* out) {
    const auto begin = rgb_.begin() + static_cast<std::ptrdiff_t>(std::size_t{first} * width_ * 3);
    std::copy_n(begin, std::size_t{count} * width_ * 3, out);
  };
  const auto model = estimateLateralCa(width, height, source, CaRadialTerms::linearOnly, 2.0, pool);
  if (const auto doubt = describeLateralCaDoubt(model); !doubt.empty())
    logNote(outputName + ": " + doubt);
  // A doubt is logged even when the model stays inactive.
  if (!model.active()) return;
  logNote(outputName + ": " + describeLateralCa(model));
  corrector_.emplace(model, source);
}

const std::uint16_t* LateralCaStream::rows(std::uint32_t first, std::uint32_t count) {
  const std::size_t offset = std::size_t{first} * width_ * 3;
  if (!corrector_) return rgb_.data() + offset;
  // band_ is reused, so the previous pointer becomes invalid.
  band_.resize(std::size_t{count} * width_ * 3);
  corrector_->correctRows(first, count, band_.data());
  return band_.data();
}

}  // namespace zelvatrin::openengine
