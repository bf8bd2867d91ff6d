# The front end driven from outside: kolvo-run with a console input script
# and picture files, and kolvo's window under a virtual X display.
add_test(NAME frontend.headless
         COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/acceptance/frontend_headless.sh" $<TARGET_FILE:kolvo-run>)
set_tests_properties(frontend.headless PROPERTIES LABELS "acceptance;frontend" TIMEOUT 300)

if(KOLVO_BUILD_SDL)
  add_test(NAME frontend.window
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/acceptance/kolvo_window.sh" $<TARGET_FILE:kolvo>
                   $<TARGET_FILE:wav_frequency>)
  # Alone, so that the emulation keeps real time while the mouse and the
  # keyboard act on it.
  set_tests_properties(frontend.window PROPERTIES LABELS "acceptance;frontend;window" TIMEOUT 300 RUN_SERIAL TRUE)
endif()
