#pragma once
// The measuring half of the lateral CA correction: the displacement of red or blue against
// green in one block of the merged image, and the smooth fit of many blocks over the frame.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

#include "openengine/merge/lateral_ca/lateral_ca.h"

namespace zelvatrin::openengine {

class WorkerPool;

/// Runs `work(i)` for every i in [0, count), spread over the pool's threads when there is
/// one. Each call writes only its own results, so the outcome does not depend on threads.
void forEachCaBlock(WorkerPool* pool, std::size_t count,
                    const std::function<void(std::size_t)>& work);

/// Side of the square a block is measured over, and the rows and columns read around it
/// so that shifted samples stay inside the block's window.
inline constexpr std::uint32_t kCaBlockSide = 64;
inline constexpr std::uint32_t kCaBlockMargin = 8;
inline constexpr std::uint32_t kCaWindowSide = kCaBlockSide + 2 * kCaBlockMargin;

/// One colour's measured displacement in a block and how well it is known: the inverse
/// of its covariance (a straight edge pins only the displacement across it).
struct BlockShift {
  bool ok = false;
  double x = 0;
  double y = 0;
  double wxx = 0, wxy = 0, wyy = 0;
};

/// What every route of the estimate shares:
/// - below kMinLensCa (sensor pixels, the largest displacement in the frame) lens CA cannot
///   be told from the scene's own colour: coloured edges and textures move single blocks by
///   tenths of a pixel, and enough of them can line up into a small radial pattern;
/// - a lens moves colours radially; a displacement turned by a right angle (which no lens
///   makes) is what scene colour finds as readily, and must stay below kMaxTangential of
///   the radial one;
/// - a block is an outlier when its squared, weighted remaining shift exceeds
///   kCaOutlierFactor times the typical one (with two degrees of freedom the median of
///   chi-square is kMedianChiSquare2);
/// - each block's uncertainty has a floor, kCaSigmaFloor, for the interpolator's own small
///   bias, so that the sharpest blocks cannot outvote the rest on it.
inline constexpr double kMinLensCa = 0.5;
inline constexpr double kMaxTangential = 0.25;
inline constexpr double kCaOutlierFactor = 16;
inline constexpr double kMedianChiSquare2 = 1.386;
inline constexpr double kCaSigmaFloor = 0.02;

/// Which of the four sides of the centre (0 to 3, a quarter turn each) lies at `angle`
/// radians: the groups of blocks that must each find lens CA on their own.
inline std::size_t sideOfCentre(double angle) {
  return static_cast<std::size_t>(
             std::lround((angle + std::numbers::pi) / (std::numbers::pi / 2))) %
         4;
}

/// The part of a window the measurement uses: the block plus one pixel around it for the
/// gradients, starting at this row and column of the window.
inline constexpr std::uint32_t kCaRegionFirst = kCaBlockMargin - 1;
inline constexpr std::uint32_t kCaRegionSide = kCaBlockSide + 2;

/// A block: its window's top-left corner in the image, its centre, the window's R, G and
/// B planes (kCaWindowSide squared, row-major) and the shifts of red and blue measured there.
struct CaBlock {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  double x = 0;
  double y = 0;
  std::array<std::vector<float>, 3> planes;
  std::array<BlockShift, 2> shifts;
};

/// The region of a window plane sampled at (row + dy, col + dx), cubic interpolation,
/// kCaRegionSide squared; |dy| and |dx| stay within the measurable range.
std::vector<float> shiftedCaRegion(const std::vector<float>& plane, double dy, double dx);
/// The same into `out` (resized to fit), for loops that resample a block again and again.
void shiftedCaRegion(const std::vector<float>& plane, double dy, double dx,
                     std::vector<float>& out);

/// Measures where `colour` shows what `green` shows, both planes kCaWindowSide squared
/// (row-major), over the centre kCaBlockSide square, starting from the best whole-pixel
/// match; where the colour does not follow green, their edge strengths are matched instead.
/// Not ok where the block is flat, the match is ambiguous (repeating or coloured texture),
/// neither follows green, or the displacement leaves the measurable range.
/// `edges`, when given, hands out the edge strength of the colour's plane (false) or
/// green's (true), made once and kept by a caller who needs them again for the edge search.
using EdgePlanes = std::function<const std::vector<float>&(bool green)>;
BlockShift measureBlockShift(const std::vector<float>& colour, const std::vector<float>& green,
                             const EdgePlanes& edges = {});

/// Fits one plane's model to the blocks, drops outliers, and decides significance.
CaPlaneFit fitCaPlane(const std::vector<CaBlock>& blocks, int plane, std::uint32_t width,
                      std::uint32_t height, CaRadialTerms terms);

/// Whether a fit is worth correcting: enough blocks, a `statistic` (how far the model lies
/// from "no CA" in squared units of its noise) far beyond chance, and a displacement that
/// somewhere matters but stays within what blocks can measure.
bool worthCorrecting(const CaPlaneFit& fit, double statistic, std::uint32_t width,
                     std::uint32_t height);

/// The largest displacement a fit gives at the corners and edge midpoints, in pixels.
double largestCaDisplacement(const CaPlaneFit& fit, std::uint32_t width, std::uint32_t height);

/// Refines a block fit on the blocks' pixels at once: the model's displacement is
/// applied to every pixel (not one shift per block), so patterns that look alike at other
/// scales, such as a star of edges, can no longer pull a block's shift off. Decides
/// significance anew on the blocks the refined model explains.
CaPlaneFit refineCaPlane(const std::vector<CaBlock>& blocks, int plane, CaPlaneFit fit,
                         std::uint32_t width, std::uint32_t height, WorkerPool* pool);

/// Each block's displacement measured about the model (its pixels resampled by the model,
/// then the block's own remaining shift): not ok where the block was not measured.
std::vector<BlockShift> blockShiftsAtModel(const std::vector<CaBlock>& blocks, int plane,
                                           const CaPlaneFit& fit, std::uint32_t width,
                                           std::uint32_t height, WorkerPool* pool);

/// Keeps a significant fit only where it is lens CA and not scene colour: it moves a colour
/// by at least half a sensor pixel somewhere, the displacement is radial (its turned
/// counterpart, which no lens makes, stays small), every side of the frame and both inner
/// and outer blocks find it on their own, and it explains most of the blocks' displacement.
/// Otherwise the fit is not significant and `doubt` says why; a fit that was not
/// significant to begin with says why too where its radial displacement at the corners
/// reaches that half sensor pixel. A confirmed fit carries the standard error of its
/// corner displacement, from the blocks' scatter about it.
CaPlaneFit confirmLensCa(const std::vector<CaBlock>& blocks, int plane, CaPlaneFit fit,
                         std::uint32_t width, std::uint32_t height, double pixelsPerSensorPixel,
                         WorkerPool* pool);

/// The gradient magnitude of a window plane (zero on its outermost pixels): edges between
/// two colours show in every channel at the same place, with contrasts of either sign.
std::vector<float> edgeStrength(const std::vector<float>& plane);

/// Finds the radial displacement by moving the colour's edge strength against green's in
/// every block at once (`edgeBlocks` hold edge-strength planes, blocks without a shift of
/// their own included): colours that follow green only in part, such as painted or
/// coloured detail, still put their edges where green has them. Significant only where the
/// displacement is lens CA: it reaches half a sensor pixel, the blocks' gain from "no CA"
/// to it lies far beyond their noise, its turned counterpart stays small, and every side
/// and both inner and outer blocks find it on their own; otherwise `doubt` says why.
CaPlaneFit searchCaPlane(const std::vector<CaBlock>& edgeBlocks, int plane, std::uint32_t width,
                         std::uint32_t height, double pixelsPerSensorPixel, WorkerPool* pool);

/// Keys cubic weights (a = -0.5) of the taps at -1, 0, 1 and 2 for fraction `f` in [0, 1).
std::array<float, 4> cubicWeights(double f);

/// The model's terms at image point (x, y): (1, 0, ux, ux rho²) for x and (0, 1, uy,
/// uy rho²) for y, as in CaPlaneFit.
struct CaTerms {
  std::array<double, 4> x;
  std::array<double, 4> y;
};
CaTerms caTermsAt(std::uint32_t width, std::uint32_t height, double x, double y);

/// The image's centre and centre-to-corner distance as caTermsAt uses them: for loops over
/// many points of one image, which then get the same terms without the square root each.
struct CaCentre {
  double cx = 0, cy = 0, corner = 1;
};
CaCentre caCentreOf(std::uint32_t width, std::uint32_t height);
inline CaTerms caTermsAt(const CaCentre& c, double x, double y) {
  const double ux = (x - c.cx) / c.corner, uy = (y - c.cy) / c.corner;
  const double rho2 = ux * ux + uy * uy;
  return {{1, 0, ux, ux * rho2}, {0, 1, uy, uy * rho2}};
}

/// The (x, y) displacement the model `theta` gives where the terms are `t`.
inline std::array<double, 2> caDisplacement(const CaTerms& t, const std::array<double, 4>& theta) {
  std::array<double, 2> d{};
  for (std::size_t i = 0; i < 4; ++i) d[0] += t.x[i] * theta[i], d[1] += t.y[i] * theta[i];
  return d;
}

}  // namespace zelvatrin::openengine
