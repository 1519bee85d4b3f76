/*
 * Shared helpers for starting programs and reading platform answers. A retry loop doubles a UTF-16
 * buffer until the answer no longer fills it. Quoting turns a program and its UTF-8 arguments into
 * one Windows command line that splits back into the same arguments. The short startChildProcess
 * overload passes default ChildStartOptions to the full one.
 */
#include "platform/process.h"

#include "platform/text.h"

namespace zelvatrin {

std::u16string readWithGrowingBuffer(
    const std::function<std::size_t(char16_t* buffer, std::size_t capacity)>& query) {
  constexpr std::size_t kFirstSize = 1024;
  constexpr std::size_t kLargestSize = 32768;
  for (std::size_t size = kFirstSize;; size *= 2) {
    std::u16string buffer(size, u'\0');
    const std::size_t length = query(buffer.data(), size);
    if (length == 0) return {};
    // A full buffer may mean a cut-off answer: try again with twice the room.
    if (length < size - 1 || size >= kLargestSize) {
      // At the cap, an answer that fills the buffer is kept as it is. For example, length 1023 at
      // size 1024 asks again, while 32768 at size 32768 is returned cut to 32768 units.
      buffer.resize(length < size ? length : size);
      return buffer;
    }
  }
}

std::u16string quoteWindowsArgument(std::u16string_view argument) {
  // An empty argument is still quoted, so it does not vanish from the line; it becomes a pair of
  // quote marks.
  if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) {
    return std::u16string(argument);
  }
  // Backslashes are literal unless they precede a quote: there they double, and one more
  // escapes the quote itself.
  std::u16string result = u"\"";
  std::size_t backslashes = 0;
  for (const char16_t unit : argument) {
    if (unit == u'\\') {
      ++backslashes;
      continue;
    }
    result.append(unit == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    result.push_back(unit);
  }
  // Trailing backslashes are doubled because the closing quote follows them.
  result.append(backslashes * 2, u'\\');
  result.push_back(u'"');
  return result;
}

std::u16string windowsCommandLine(std::u16string_view program,
                                  const std::vector<std::string>& arguments) {
  std::u16string line = quoteWindowsArgument(program);
  for (const auto& argument : arguments) {
    line += u' ';
    line += quoteWindowsArgument(utf8ToWide(argument));
  }
  return line;
}

ChildProcess startChildProcess(const std::string& utf8Program,
                               const std::vector<std::string>& arguments, std::string& error) {
  return startChildProcess(utf8Program, arguments, ChildStartOptions{}, error);
}

}  // namespace zelvatrin
