# Warnings are errors for the project's own code only; third-party headers
# (GoogleTest) come in as system includes and stay quiet.
function(zelvatrin_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Werror)
endfunction()

# One GoogleTest binary per folder; discovery at test time so the same ctest
# works natively and through CMAKE_CROSSCOMPILING_EMULATOR.
function(zelvatrin_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  zelvatrin_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "ZELVATRIN_SHARED_DIR=${PROJECT_SOURCE_DIR}/../shared")
endfunction()
