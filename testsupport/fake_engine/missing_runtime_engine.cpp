// An engine library whose runtime library is absent, as Nikon's engine is on a system
// without the Visual C++ runtime: Windows refuses to load it with error 126.

extern "C" int zelvatrinMissingRuntimeVersion();

extern "C" ZELVATRIN_FAKE_ENGINE_EXPORT int PixelShiftCombineVersion() {
  return zelvatrinMissingRuntimeVersion();
}
