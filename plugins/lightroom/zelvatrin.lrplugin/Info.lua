-- Zelvatrin for Lightroom Classic (Windows): Library > Plug-in Extras > Merge pixel-shift burst.
return {
  LrSdkVersion = 10.0,
  LrSdkMinimumVersion = 6.0,
  LrToolkitIdentifier = "org.zelvatrin.pixelshift",
  LrPluginName = "Zelvatrin pixel-shift merge",
  LrLibraryMenuItems = {
    { title = "Merge pixel-shift burst", file = "MergeBurst.lua", enabledWhen = "photosSelected" },
  },
  VERSION = { major = 1, minor = 0, revision = 0 },
}
