// The commit journal a dead run left beside an output: read by the next run on that output,
// so any bytes at that name must parse safely. What parses must format back to the same
// journal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/commit_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelvatrin;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto journal = parseCommitJournal(text);
  if (!journal) return 0;
  const auto again = parseCommitJournal(formatCommitJournal(*journal));
  if (!again || again->outputs != journal->outputs || again->staged != journal->staged ||
      again->undoing != journal->undoing || again->replaceExisting != journal->replaceExisting) {
    std::abort();
  }
  return 0;
}
