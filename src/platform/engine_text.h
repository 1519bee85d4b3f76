#pragma once
// The Software text as the merge engine's entry point takes it (argument 5, a std::string
// by value). On Windows the engine is built with Microsoft's compiler: the argument is the
// address of a Microsoft STL string (engine_abi/microsoft_string.h) that the engine destroys.
// Elsewhere it is the engine's own std::string, built by the caller, destroyed by the engine.

#include <string>

#include "platform/microsoft_string.h"

namespace zelvatrin {

#ifdef _WIN32
using EngineTextArgument = MicrosoftString*;
#else
using EngineTextArgument = std::string;
#endif

/// The caller's copy of the Software text for one engine call. It owns what it built until
/// handOver(), and frees it when it goes if the call never happened.
class EngineText {
 public:
  /// Copies `text`; throws std::bad_alloc when memory runs out.
  explicit EngineText(const std::string& text);
  ~EngineText();
  EngineText(const EngineText&) = delete;
  EngineText& operator=(const EngineText&) = delete;

  /// The argument for the one call; from then on the engine owns and destroys it.
  EngineTextArgument handOver();

 private:
#ifdef _WIN32
  MicrosoftString object_{};
  bool owned_ = false;
#else
  std::string text_;
#endif
};

/// The engine's side: moves the received text into `text` and destroys the argument as its
/// caller's runtime expects. False, with `text` untouched and the argument left alone, when
/// a Microsoft string is malformed (its `fault` is then set).
bool takeEngineText(EngineTextArgument& argument, std::string& text, std::string& fault);

}  // namespace zelvatrin
