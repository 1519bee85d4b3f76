#include <new>

#include "platform/engine_text.h"

namespace zelvatrin {

EngineText::EngineText(const std::string& text) {
  if (!buildMicrosoftString(object_, text)) throw std::bad_alloc();
  owned_ = true;
}

// Only a text that never reached the engine is still ours to free.
EngineText::~EngineText() {
  if (owned_) destroyMicrosoftString(object_);
}

EngineTextArgument EngineText::handOver() {
  owned_ = false;
  return &object_;
}

bool takeEngineText(EngineTextArgument& argument, std::string& text, std::string& fault) {
  if (argument == nullptr) {
    fault = "no Software text";
    return false;
  }
  fault = microsoftStringFault(*argument);
  if (!fault.empty()) return false;
  struct Destroy {
    MicrosoftString& object;
    ~Destroy() { destroyMicrosoftString(object); }
  } destroy{*argument};  // also when the copy runs out of memory
  text.assign(microsoftStringText(*argument));
  return true;
}

}  // namespace zelvatrin
