#include <utility>

#include "platform/engine_text.h"

namespace zelvatrin {

// The engine shares this runtime: a std::string by value, destroyed by the engine.
EngineText::EngineText(const std::string& text) : text_(text) {}

EngineText::~EngineText() = default;

EngineTextArgument EngineText::handOver() { return std::move(text_); }

bool takeEngineText(EngineTextArgument& argument, std::string& text, std::string& /*fault*/) {
  text = std::move(argument);
  return true;
}

}  // namespace zelvatrin
