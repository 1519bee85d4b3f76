# The open engine's frame reader and raw decoders, fuzzed like the NEF inspection: a
# libFuzzer binary with -DZELVATRIN_FUZZ=ON (clang), otherwise a replay of the seeds
# (small generated frames) and the shared real frames under CTest.
set(ZELVATRIN_RAW_CORPORA ${CMAKE_CURRENT_SOURCE_DIR}/corpus/raw
                          ${PROJECT_SOURCE_DIR}/../shared/real-nef)

if(ZELVATRIN_FUZZ)
  set(RAW_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  target_compile_options(zelvatrin_openengine_raw PRIVATE
                         -fsanitize=fuzzer-no-link ${RAW_FUZZ_SANITIZERS})
  add_executable(raw_decoder_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/raw_decoder_fuzz.cpp)
  zelvatrin_warnings(raw_decoder_fuzz)
  target_compile_options(raw_decoder_fuzz PRIVATE -fsanitize=fuzzer ${RAW_FUZZ_SANITIZERS})
  target_link_options(raw_decoder_fuzz PRIVATE -fsanitize=fuzzer ${RAW_FUZZ_SANITIZERS})
  target_link_libraries(raw_decoder_fuzz PRIVATE zelvatrin_openengine_raw)
elseif(ZELVATRIN_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/replay_main.cpp)
  add_executable(raw_decoder_replay ${CMAKE_CURRENT_SOURCE_DIR}/raw_decoder_fuzz.cpp
                                    ${CMAKE_CURRENT_SOURCE_DIR}/replay_main.cpp)
  zelvatrin_warnings(raw_decoder_replay)
  target_link_libraries(raw_decoder_replay PRIVATE zelvatrin_openengine_raw)
  add_test(NAME raw_decoder_replay COMMAND raw_decoder_replay ${ZELVATRIN_RAW_CORPORA})
endif()
