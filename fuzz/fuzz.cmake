# libFuzzer targets for the parsers that read outside input; built when
# QUARROW_FUZZ is on (tools/fuzz.sh makes that build with clang). A target is
# fuzz/<name>.cpp, its seeds live in fuzz/corpus/<name>/, and one line below
# adds it: the fuzzer itself and a test (label "fuzz") that runs every seed
# once, so a fixed finding kept in the corpus stays fixed.
function(quarrow_fuzz_target name)
  add_executable(fuzz_${name} ${CMAKE_SOURCE_DIR}/fuzz/${name}.cpp)
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/fuzz)
  target_link_libraries(fuzz_${name} PRIVATE ${ARGN})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  # Files given one by one are only run, never mutated or added to.
  add_test(NAME fuzz_${name}_corpus
           COMMAND sh -c "exec \"$0\" \"$1\"/*" $<TARGET_FILE:fuzz_${name}>
                   ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(fuzz_${name}_corpus PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

quarrow_fuzz_target(minisign qk_updater)  # public key, signature file, release comment
quarrow_fuzz_target(manifest qk_updater)  # the update manifest's body
quarrow_fuzz_target(rules qk_commands)    # rules.json beside the executable
quarrow_fuzz_target(mountinfo qk_scanner)  # /proc/self/mountinfo lines
quarrow_fuzz_target(request qk_commands)   # a quarrow-host protocol line
target_sources(fuzz_request PRIVATE ${CMAKE_SOURCE_DIR}/src/host/request.cpp)
