// An engine library that loads but does not export PixelShiftCombine, as a damaged or
// foreign library of the same name would.

extern "C" ZELVATRIN_FAKE_ENGINE_EXPORT int PixelShiftCombineVersion() { return 0; }
