# The parsers of users' files fuzzed from a clang build of their own: disk
# images, T64, LYNX and P00 archives, snapshots, the preferences file and
# program files, 30 s each, two at a time.
add_test(NAME fuzz_drives
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz_drives.sh ${CMAKE_BINARY_DIR}/fuzz-build 30)
set_tests_properties(fuzz_drives PROPERTIES LABELS fuzz TIMEOUT 1800 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
