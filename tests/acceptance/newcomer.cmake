# A fresh clone started with scripts/start.sh (it builds the program: slow).
if(KOLVO_BUILD_SDL AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  add_test(NAME newcomer
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/acceptance/newcomer.sh" "${PROJECT_SOURCE_DIR}"
                   "${PROJECT_SOURCE_DIR}/roms" $<TARGET_FILE:xdnd_drop>)
  set_tests_properties(newcomer PROPERTIES LABELS "acceptance;frontend;newcomer" TIMEOUT 1800)
endif()
