# kolvo-run's handling of bad input: firmware, options, program files.
add_test(NAME runner.inputs
         COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/acceptance/runner_inputs.sh" $<TARGET_FILE:kolvo-run>
                 "${PROJECT_SOURCE_DIR}/roms")
set_tests_properties(runner.inputs PROPERTIES LABELS "acceptance;runner" TIMEOUT 120)
