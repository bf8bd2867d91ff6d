# Runs ended by a kill, Ctrl-C or SIGTERM keep what BASIC saved; one image
# is refused in a second drive.
foreach(_case kill interrupt terminate two_drives)
  add_test(NAME dos.interrupted.${_case}
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/acceptance/dos_interrupted.sh" $<TARGET_FILE:kolvo-run> ${_case})
  set_tests_properties(dos.interrupted.${_case} PROPERTIES LABELS "acceptance;dos" TIMEOUT 120 SKIP_RETURN_CODE 77)
endforeach()
