# The public C64 test suite: every program of tests.txt through kolvo-run
# --exit-port --autostart, each within its cycle limit. Programs that check
# what this machine deliberately leaves out are listed, with the reason, in
# lorenz_exceptions.txt and expected to fail.
set(_lorenz_dir "$ENV{KOLVO_TESTDATA}/lorenz")
if(EXISTS "${_lorenz_dir}/tests.txt")
  file(STRINGS "${CMAKE_CURRENT_SOURCE_DIR}/acceptance/lorenz_exceptions.txt" _exception_lines
       REGEX "^[a-z0-9-]+\\.prg")
  set(_exceptions "")
  foreach(_line ${_exception_lines})
    string(REGEX MATCH "^[^ ]+" _name "${_line}")
    list(APPEND _exceptions "${_name}")
  endforeach()
  file(STRINGS "${_lorenz_dir}/tests.txt" _lorenz_tests)
  foreach(_line ${_lorenz_tests})
    string(REGEX MATCH "^([^ ]+) ([0-9]+)" _match "${_line}")
    if(NOT _match)
      continue()
    endif()
    set(_program "${CMAKE_MATCH_1}")
    set(_cycles "${CMAKE_MATCH_2}")
    add_test(NAME "lorenz.${_program}"
             COMMAND kolvo-run --exit-port --cycles ${_cycles} --autostart "${_lorenz_dir}/${_program}")
    set_tests_properties("lorenz.${_program}" PROPERTIES LABELS "acceptance;lorenz" TIMEOUT 900)
    if("${_program}" IN_LIST _exceptions)
      set_tests_properties("lorenz.${_program}" PROPERTIES WILL_FAIL TRUE)
    endif()
  endforeach()
else()
  # Without the test programs the suite cannot run; CI must have them.
  add_test(NAME lorenz.testdata-present
           COMMAND ${CMAKE_COMMAND} -E env sh -c
           "if [ \"$CI\" = true ]; then echo 'KOLVO_TESTDATA/lorenz missing' >&2; exit 1; else echo 'lorenz suite skipped: KOLVO_TESTDATA not set when configuring'; fi")
endif()
