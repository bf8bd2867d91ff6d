# The drives fuzzed for a minute, from a clang build of their own.
add_test(NAME fuzz_drives
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz_drives.sh ${CMAKE_BINARY_DIR}/fuzz-build 60)
set_tests_properties(fuzz_drives PROPERTIES LABELS fuzz TIMEOUT 1800 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
