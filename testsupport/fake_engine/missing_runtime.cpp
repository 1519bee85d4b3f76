// Stands for a runtime library that the engine was built against but that is not installed:
// it is built so the engine can link to it, and never copied beside the engine.

extern "C" ZELVATRIN_FAKE_ENGINE_EXPORT int zelvatrinMissingRuntimeVersion() { return 1; }
