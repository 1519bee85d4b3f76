# One GoogleTest binary per folder; discovery at test time so the same ctest works natively
# and through CMAKE_CROSSCOMPILING_EMULATOR. Each discovered test then gets its labels from
# cmake/test_labels.cmake.
function(zelvatrin_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  zelvatrin_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "ZELVATRIN_SHARED_DIR=${PROJECT_SOURCE_DIR}/../shared")
  # ctest reads this after the discovery's own script, which lists the tests in
  # <name>_TESTS.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${labels_file}
    "set(zelvatrin_discovered_tests \"\${${name}_TESTS}\")\n"
    "include(\"${PROJECT_SOURCE_DIR}/cmake/test_labels.cmake\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()
