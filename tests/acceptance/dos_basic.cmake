# The DOS-level drive from BASIC through kolvo-run: LOAD, SAVE, directory,
# sequential files, command channel, errors, and images that Debian's cc1541
# made or that its cbmconvert must read. One test per case so they run in
# parallel.
foreach(_dos_case programs sequential_files errors cc1541_images images_for_tools)
  add_test(NAME dos.basic.${_dos_case}
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/acceptance/dos_basic.sh" $<TARGET_FILE:kolvo-run> ${_dos_case})
  set_tests_properties(dos.basic.${_dos_case} PROPERTIES LABELS "acceptance;dos" TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()
