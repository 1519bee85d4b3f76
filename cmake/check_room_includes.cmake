# Fails the build when a file of one open-engine room includes a header of a room it may
# not use. Every engine header resolves through src/, so the compiler alone would not stop
# it. Run by zelvatrin_engine_room() with:
#   ROOM     the room's folder below src/openengine (e.g. merge/light)
#   ALLOWED  the folders it may include from besides its own
#   FILES    its sources and headers
#   STAMP    touched when every include is allowed
cmake_minimum_required(VERSION 3.20)
set(bad "")
foreach(file IN LISTS FILES)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line MATCHES "[\"<]openengine/(.*)/[^/]*[\">]")
      set(folder "${CMAKE_MATCH_1}")
      if(NOT folder STREQUAL ROOM AND NOT folder IN_LIST ALLOWED)
        string(APPEND bad "\n  ${file}: ${line} (${ROOM} may include only from: ${ALLOWED})")
      endif()
    elseif(line MATCHES "\\.\\./")
      # A relative path would reach any room unchecked.
      string(APPEND bad "\n  ${file}: ${line} (engine headers are included as \"openengine/<room>/...\")")
    endif()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "open engine room ${ROOM} includes an upper room's header:${bad}")
endif()
file(TOUCH "${STAMP}")
