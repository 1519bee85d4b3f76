#pragma once
// Lateral chromatic aberration on a merged full-colour image: the lens draws red and blue
// at a slightly different scale than green, so their edges drift apart towards the
// corners. The displacement of red and blue against green is measured in blocks, fitted
// with a smooth radial model over the frame and removed by resampling red and blue.
// Green, which the merge has at every pixel, is the reference and is never touched.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zelvatrin::openengine {

class WorkerPool;

/// Writes image rows [firstRow, firstRow + rowCount) as interleaved RGB, width * 3 values
/// a row; requests stay inside the image.
using RgbRowSource =
    std::function<void(std::uint32_t firstRow, std::uint32_t rowCount, std::uint16_t* out)>;

/// Where red or blue lies against green: what green shows at image point p, the colour
/// shows at p + D(p), with D(p) = shift + (linear + cubic * rho²) * u, where u is p's offset
/// from the image centre divided by the centre-to-corner distance and rho = |u|. So
/// linear + cubic is the radial displacement at the corners, in pixels.
struct CaPlaneFit {
  double shiftX = 0;
  double shiftY = 0;
  double linear = 0;
  double cubic = 0;
  std::uint32_t blocksKept = 0;  // blocks the fit used after outliers were dropped
  bool significant = false;      // measurable and worth correcting
  const char* doubt = nullptr;   // why a measured displacement was not taken for lens CA
  double cornerSigma = 0;        // standard error of the corner displacement, where known
};

/// The fitted model of one image; only significant planes are resampled.
struct LateralCaModel {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t blocksMeasured = 0;  // blocks with enough detail to measure
  std::array<CaPlaneFit, 2> planes;  // red, blue
  bool active() const { return planes[0].significant || planes[1].significant; }
};

/// Displacement (x, y) of `plane` (0 red, 1 blue) at image point (x, y), in pixels.
std::array<double, 2> caDisplacementAt(const LateralCaModel& model, int plane, double x, double y);

/// The radial displacement of a fit at the corners, in pixels (outwards positive).
inline double cornerDisplacement(const CaPlaneFit& fit) { return fit.linear + fit.cubic; }

/// The radial terms a fit may use. The linear term alone is the steady choice: blocks
/// cluster where the scene has detail, and a cubic term fitted to them can swing wildly
/// at the empty corners. The cubic term is for frames measured evenly to the corners.
enum class CaRadialTerms { linearOnly, linearAndCubic };

/// Measures the image's lateral CA from a grid of blocks read through `source` (a few
/// bands of rows, each read once). Planes without a significant fit stay inactive: a frame
/// without measurable CA, too small or too flat, gives an inactive model, and so does a
/// displacement that cannot be told from the scene's own colour (see confirmLensCa).
/// `pixelsPerSensorPixel` is 2 for a doubled merge, whose pixels are half as wide. The
/// blocks are measured on `pool`'s threads when given (`source` is called from this thread
/// only); the model does not depend on the threads.
LateralCaModel estimateLateralCa(std::uint32_t width, std::uint32_t height,
                                 const RgbRowSource& source,
                                 CaRadialTerms terms = CaRadialTerms::linearOnly,
                                 double pixelsPerSensorPixel = 1, WorkerPool* pool = nullptr);

/// One line for the log: the corner displacement of each corrected plane and the blocks.
std::string describeLateralCa(const LateralCaModel& model);

/// One line for the log when a displacement was measured but not taken for lens CA (and
/// nothing is corrected): what was found and why it was left; "" otherwise.
std::string describeLateralCaDoubt(const LateralCaModel& model);

/// Streams the corrected image band by band: reads the rows a band needs (plus margin
/// rows) through `source` once each, and resamples the significant planes with a cubic
/// kernel. Bands must be requested top to bottom; green and inactive planes pass unchanged.
class LateralCaCorrector {
 public:
  LateralCaCorrector(const LateralCaModel& model, RgbRowSource source);
  /// Writes corrected rows [firstRow, firstRow + rowCount) as interleaved RGB into `out`.
  void correctRows(std::uint32_t firstRow, std::uint32_t rowCount, std::uint16_t* out);

 private:
  void loadRows(std::uint32_t first, std::uint32_t end);
  void resampleRow(int plane, std::uint32_t row, std::uint16_t* out) const;
  const std::uint16_t* cachedRow(std::int64_t row) const;

  LateralCaModel model_;
  RgbRowSource source_;
  std::uint32_t margin_ = 0;
  std::uint32_t cacheFirst_ = 0;
  std::uint32_t cacheEnd_ = 0;
  std::vector<std::uint16_t> cache_;
  mutable std::vector<float> column_;
};

}  // namespace zelvatrin::openengine
