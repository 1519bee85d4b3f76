# The project's own code is built with a strict warning set; third-party headers
# (GoogleTest) come in as system includes and stay quiet. Warnings become errors only
# where asked for (every CI lane does), so a newer compiler's new warning does not stop
# someone else's build.
# MSVC (for a build that can load Nikon's own engine) gets its own set: no CI builds
# with it, so its warnings are shown but do not fail the build.
option(ZELVATRIN_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

function(zelvatrin_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive-)
    target_compile_definitions(${target} PRIVATE _CRT_SECURE_NO_WARNINGS)
  else()
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wshadow -Wconversion
      -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual)
    if(ZELVATRIN_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
      # GCC 12 at -O3 misreads libstdc++'s short-string copies: a literal joined to a
      # temporary std::string as an overlapping copy (GCC bug 105329), a string assigned
      # in a fresh struct as read uninitialised (bug 105562). Kept as warnings there.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-error=restrict -Wno-error=maybe-uninitialized)
      endif()
    endif()
  endif()
endfunction()

# The sources are UTF-8 without a byte-order mark and hold Chinese literals; MSVC would
# read them in the system's legacy code page otherwise.
if(MSVC)
  add_compile_options(/utf-8 /Zc:__cplusplus)
endif()
