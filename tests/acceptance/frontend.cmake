# The front end driven from outside: kolvo-run with a console input script
# and picture files, and kolvo's window under a virtual X display.
add_test(NAME frontend.headless
         COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/acceptance/frontend_headless.sh" $<TARGET_FILE:kolvo-run>)
set_tests_properties(frontend.headless PROPERTIES LABELS "acceptance;frontend" TIMEOUT 300)

if(KOLVO_BUILD_SDL)
  # Drops a file onto a window as a file manager does.
  find_package(X11 REQUIRED)
  add_executable(xdnd_drop ${CMAKE_CURRENT_SOURCE_DIR}/acceptance/tools/xdnd_drop.cpp)
  kolvo_target_defaults(xdnd_drop)
  target_link_libraries(xdnd_drop PRIVATE X11::X11)
  # Feeds the desktop program's sound output with hold-ups, as a busy host.
  add_executable(audio_stall ${CMAKE_CURRENT_SOURCE_DIR}/acceptance/tools/audio_stall.cpp)
  kolvo_target_defaults(audio_stall)
  target_link_libraries(audio_stall PRIVATE kolvo_sdl)

  add_test(NAME frontend.window
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/acceptance/kolvo_window.sh" $<TARGET_FILE:kolvo>
                   $<TARGET_FILE:wav_frequency> $<TARGET_FILE:xdnd_drop>)
  # Alone, so that the emulation keeps real time while the mouse and the
  # keyboard act on it.
  set_tests_properties(frontend.window PROPERTIES LABELS "acceptance;frontend;window" TIMEOUT 300 RUN_SERIAL TRUE)
endif()

if(KOLVO_BUILD_SDL)
  # The desktop sound holds out through a busy host's hold-ups.
  add_test(NAME frontend.sound_stalls
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/acceptance/sound_stalls.sh" $<TARGET_FILE:audio_stall>)
  # Alone, so that the hold-ups are the ones asked for.
  set_tests_properties(frontend.sound_stalls PROPERTIES LABELS "acceptance;frontend;sound" TIMEOUT 120
                       SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()
