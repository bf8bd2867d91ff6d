# Programs in T64, LYNX and P00 archives (made by cbmconvert or built from the
# T64 layout and read back by cbmconvert) load and run as the plain program.
add_test(NAME archives
         COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/acceptance/archives.sh" $<TARGET_FILE:kolvo-run>)
set_tests_properties(archives PROPERTIES LABELS "acceptance;dos" TIMEOUT 300 SKIP_RETURN_CODE 77)
