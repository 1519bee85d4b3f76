/*
 * Builds bursts in memory: each shot is sampled from a scene, wrapped as a CfaImage and placed at
 * its shift, and the merge plan is then computed over all placed frames.
 */
#include "testsupport/openengine/held_burst.h"

namespace zelvatrin::openengine::testing {

HeldBurst holdBurst(const burstgen::BurstOptions& options, const burstgen::Scene& scene) {
  const auto sensor = burstgen::sensorModel(options);
  const auto table = burstgen::shiftTable(options.shots);
  HeldBurst burst;
  // Reserving first keeps the address from back() stable; a reallocation would leave earlier
  // placed pointers dangling.
  burst.images.reserve(table.size());  // the placed frames point into it
  for (std::size_t shot = 0; shot < table.size(); ++shot) {
    burst.images.push_back(
        {options.width, options.height,
         burstgen::sampleFrame(scene, sensor, options.width, options.height, table[shot],
                               options.noise, options.seed * 1000003 + shot,
                               burstgen::frameEffects(options, shot))});
    burst.placed.push_back({&burst.images.back(),
                            table[shot].row / 2,
                            table[shot].col / 2,
                            {sensor.black, sensor.black, sensor.black, sensor.black}});
  }
  // The plan is made only after every frame is placed.
  burst.plan = planMerge(burst.placed);
  return burst;
}

HeldBurst holdBurst(const burstgen::BurstOptions& options) {
  return holdBurst(options, burstgen::renderScene(options.width, options.height,
                                                  burstgen::kMaxOffsetHalfPixels + 2));
}

burstgen::BurstOptions smallBurst(int shots) {
  burstgen::BurstOptions options;
  options.width = 320;
  options.height = 240;
  options.shots = shots;
  return options;
}

}  // namespace zelvatrin::openengine::testing
