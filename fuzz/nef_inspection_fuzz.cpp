// Inspects one file's bytes exactly as a frame on disk is inspected; the reader's
// bounds checks are the same for both sources.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "nef/burst_facts.h"
#include "nef/frame_inspection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zelvatrin::FrameStatus;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const zelvatrin::NefFrameInfo info = zelvatrin::inspectNefBytes(bytes);
  // What the rest of the program relies on, whatever the bytes were.
  if (info.model.size() > 128) std::abort();
  if (info.status == FrameStatus::Unreadable && !info.model.empty()) std::abort();
  if (static_cast<int>(info.status) < 0 || static_cast<int>(info.status) > 5) std::abort();
  // The burst reader of zelvatrin-bursts classifies the bytes exactly as the inspection does.
  const zelvatrin::BurstFrameFacts facts = zelvatrin::inspectBurstBytes(bytes);
  if (facts.frame.status != info.status || facts.frame.model != info.model) std::abort();
  if (facts.burst.present && facts.burst.slot() > 2) std::abort();
  // The pre-flight compares bursts by the whole field the card position is decoded from.
  if (facts.burst.present && ((facts.burst.burstStart >> 19) & 0x3FF) != facts.burst.folder())
    std::abort();
  return 0;
}
