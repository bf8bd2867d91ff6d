# Snapshots written by earlier builds load and continue identically.
add_test(NAME snapshot.compatibility
         COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/acceptance/snapshot_compatibility.sh"
                 $<TARGET_FILE:kolvo-run> "${CMAKE_CURRENT_SOURCE_DIR}/acceptance/fixtures")
set_tests_properties(snapshot.compatibility PROPERTIES LABELS "acceptance;snapshot" TIMEOUT 120)
