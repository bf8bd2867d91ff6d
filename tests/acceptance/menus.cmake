# The menus, the file browser and the autostart driven through kolvo-run's
# console script, with disk images made by cc1541.
add_test(NAME frontend.menus
         COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/acceptance/menus_headless.sh" $<TARGET_FILE:kolvo-run>)
set_tests_properties(frontend.menus PROPERTIES LABELS "acceptance;frontend" TIMEOUT 300)
