// The Microsoft STL string layout that Microsoft-built engines take, built and destroyed
// here; and the Software text's round trip from caller to engine on this platform.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/engine_text.h"
#include "platform/microsoft_string.h"
#include "testsupport/platform_checks.h"

namespace zelvatrin {
namespace {

// Letters a to z repeated, so each size gives a distinct text whose bytes are easy to check: size
// 28 gives the alphabet followed by "ab".
std::string textOf(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

// Reads the leading pointer-sized bytes of storage as an address, which is where the tests expect
// a long text's heap buffer.
char* bufferOf(const MicrosoftString& object) {
  char* buffer = nullptr;
  std::memcpy(&buffer, object.storage, sizeof buffer);
  return buffer;
}

// Sizes around each boundary: 15 is the longest inline text and 16 the shortest on the heap, while
// 4095 plus its terminator makes 4096 bytes, the first size checked for the big-allocation header.
const std::vector<std::size_t> kSizes = {0, 14, 15, 16, 4094, 4095, 5000};

TEST(MicrosoftString, LaysTextsOutAsTheMicrosoftStlDoes) {
  for (const std::size_t size : kSizes) {
    SCOPED_TRACE(size);
    const std::string text = textOf(size);
    MicrosoftString object;
    ASSERT_TRUE(buildMicrosoftString(object, text));
    EXPECT_EQ(object.size, size);
    EXPECT_EQ(microsoftStringFault(object), "");
    EXPECT_EQ(microsoftStringText(object), text);
    if (size <= 15) {
      EXPECT_EQ(object.capacity, 15u);
      EXPECT_EQ(object.storage[size], 0);
    } else {
      EXPECT_EQ(object.capacity, size);
      const char* buffer = bufferOf(object);
      EXPECT_EQ(buffer[size], '\0');
      if (size + 1 >= 4096) {  // the block's address sits 8 to 39 bytes below a 32-aligned text
        std::uintptr_t block = 0;
        // The header is the block's address, stored in the 8 bytes just below the aligned text.
        std::memcpy(&block, buffer - 8, sizeof block);
        const auto gap = reinterpret_cast<std::uintptr_t>(buffer) - block;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer) % 32, 0u);
        EXPECT_GE(gap, 8u);
        EXPECT_LE(gap, 39u);
      }
    }
    destroyMicrosoftString(object);
    EXPECT_EQ(object.size, 0u);
    EXPECT_EQ(object.capacity, 15u);
  }
}

// Every case writes a made-up header below the one real buffer; the real header is put back before
// destroying, since destroy works from the address found there.
TEST(MicrosoftString, NamesObjectsThatCannotBeFreedSafely) {
  MicrosoftString big;
  ASSERT_TRUE(buildMicrosoftString(big, textOf(5000)));
  char* buffer = bufferOf(big);
  std::uintptr_t block = 0;
  std::memcpy(&block, buffer - 8, sizeof block);

  struct Case {
    const char* name;
    std::size_t size;
    std::size_t capacity;
    std::uintptr_t storedBlock;  // written below the buffer for big capacities
    const char* fault;
  };
  const auto at = reinterpret_cast<std::uintptr_t>(buffer);
  // Gaps of 4 and 40 bytes fall just outside the 8 to 39 that a real header can have.
  const std::vector<Case> cases = {
      {"capacity below 15", 3, 14, block, "capacity below the inline 15"},
      {"size beyond capacity", 20, 16, block, "size beyond the capacity"},
      {"header gap of 4 bytes", 5000, 5000, at - 4, "big-allocation header out of range"},
      {"header gap of 40 bytes", 5000, 5000, at - 40, "big-allocation header out of range"},
      {"the real header", 5000, 5000, block, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy shares the real buffer, so the header written below it is the one the check reads.
    MicrosoftString object = big;
    object.size = c.size;
    object.capacity = c.capacity;
    std::memcpy(buffer - 8, &c.storedBlock, sizeof block);
    EXPECT_EQ(microsoftStringFault(object), c.fault);
  }
  std::memcpy(buffer - 8, &block, sizeof block);
  destroyMicrosoftString(big);

  // Value-initialized, so the storage holds a null address while capacity 31 says the text is on
  // the heap.
  MicrosoftString noBuffer{};
  noBuffer.size = 20;
  noBuffer.capacity = 31;
  EXPECT_EQ(microsoftStringFault(noBuffer), "no buffer");
}

// The caller's copy reaches the engine's side intact, and the engine's side destroys it.
TEST(EngineText, ArrivesIntactForEverySize) {
  for (const std::size_t size : kSizes) {
    SCOPED_TRACE(size);
    // Sizes above 4 get non-ASCII UTF-8 added, so byte count and character count differ.
    const std::string text = textOf(size) + (size > 4 ? "中文" : "");
    EngineText copy(text);
    EngineTextArgument argument = copy.handOver();
    std::string received;
    std::string fault;
    ASSERT_TRUE(takeEngineText(argument, received, fault)) << fault;
    EXPECT_EQ(received, text);
  }
}

// Whether the engine takes the copy or the call never happens, nothing of it stays behind
// in the heap Microsoft's runtime uses.
TEST(EngineText, LeavesNothingBehindInTheProcessHeap) {
  using testing::processHeapBusyBlocks;
  if (processHeapBusyBlocks() < 0) GTEST_SKIP() << "a Windows-only case: the process heap";
  const std::vector<std::string> texts = {textOf(14), textOf(100), textOf(5000)};
  std::string received;
  // Reserved before the first count, so filling it inside the loop need not allocate between the
  // two counts.
  received.reserve(8000);
  std::string fault;
  const long before = processHeapBusyBlocks();
  for (const auto& text : texts) {
    { const EngineText neverPassed(text); }
    EngineText passed(text);
    EngineTextArgument argument = passed.handOver();
    ASSERT_TRUE(takeEngineText(argument, received, fault)) << fault;
  }
  EXPECT_EQ(processHeapBusyBlocks(), before);
}

}  // namespace
}  // namespace zelvatrin
