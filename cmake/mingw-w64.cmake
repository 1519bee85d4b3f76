# Cross build of zelvatrin.exe with MinGW-w64 on Debian.
# The -posix compilers are the ones whose libstdc++ has std::thread (GCC 12's win32
# thread model lacks it); the runtime is linked statically by the top-level CMakeLists.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZELVATRIN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZELVATRIN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELVATRIN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELVATRIN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZELVATRIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run the .exe files through Wine when it is there (Debian keeps wine64 off PATH).
# Wine gets a prefix of its own inside the build folder, no display and no debug
# chatter, and it must not offer to download Mono or Gecko nor add menu entries.
find_program(ZELVATRIN_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
set(ZELVATRIN_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix for tests")
if(ZELVATRIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env
      WINEPREFIX=${ZELVATRIN_WINEPREFIX}
      WINEDEBUG=-all
      WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=
      DISPLAY=
      ${ZELVATRIN_WINE})
endif()
