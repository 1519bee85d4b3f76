# Install layout and the Linux packages.
#
# The program looks for the engine library and prm.bin in the folder of its own
# executable, with symbolic links resolved, so the three always share one folder:
#   Linux:   lib/zelvatrin/{zelvatrin, libPixelShiftCombine.so, prm.bin}
#            bin/zelvatrin -> ../lib/zelvatrin/zelvatrin
#   Windows: bin/{zelvatrin.exe, PixelShiftCombine.dll, prm.bin}
# The folders call zelvatrin_install_program() / zelvatrin_install_engine() for their
# targets; CPack turns the layout into zelvatrin-<version>-linux-<arch>.tar.gz and a .deb
# (the Windows zip is made by scripts/package-windows.sh).

set(ZELVATRIN_VERSION 0.1.0)

if(WIN32)
  set(ZELVATRIN_INSTALL_DIR bin)
else()
  set(ZELVATRIN_INSTALL_DIR lib/zelvatrin)
endif()

function(zelvatrin_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${ZELVATRIN_INSTALL_DIR})
  if(NOT WIN32)
    # A relative link, so the same layout works under any prefix and inside the packages.
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/install-link)
    file(CREATE_LINK ../${ZELVATRIN_INSTALL_DIR}/${target}
         ${CMAKE_CURRENT_BINARY_DIR}/install-link/${target} SYMBOLIC)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/install-link/${target} DESTINATION bin)
  endif()
endfunction()

function(zelvatrin_install_engine target prm_bin)
  install(TARGETS ${target}
    RUNTIME DESTINATION ${ZELVATRIN_INSTALL_DIR}
    LIBRARY DESTINATION ${ZELVATRIN_INSTALL_DIR}
    ARCHIVE DESTINATION ${ZELVATRIN_INSTALL_DIR} EXCLUDE_FROM_ALL)
  install(FILES ${prm_bin} DESTINATION ${ZELVATRIN_INSTALL_DIR})
endfunction()

set(CPACK_PACKAGE_NAME zelvatrin)
set(CPACK_PACKAGE_VERSION ${ZELVATRIN_VERSION})
set(CPACK_PACKAGE_VENDOR "Zelvatrin developers")
set(CPACK_PACKAGE_CONTACT "Zelvatrin developers <dev@zelvatrin.local>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Merges Nikon pixel-shift bursts into merged raw files")
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" ZELVATRIN_PLATFORM)
set(CPACK_PACKAGE_FILE_NAME zelvatrin-${ZELVATRIN_VERSION}-${ZELVATRIN_PLATFORM})
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The program and the engine need the C and C++ runtimes of the compiler they were built
# with (Debian 12's GCC 12); they use nothing else.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1, libstdc++6 (>= 12)")
include(CPack)
