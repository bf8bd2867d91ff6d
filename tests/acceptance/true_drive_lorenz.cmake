# The public C64 test suite's first disk run as its author meant it, through
# the processor-level 1541: START loads the first test with the KERNAL's
# LOAD, and each test that passes writes 0 to $D7FF and loads the next, to
# the last one on the disk. Every program must load and pass in turn: the
# run ends at the last one's pass (--exit-after), or at the first failure.
# _dos_d64_programs comes from dos_lorenz.cmake.
set(_true_drive_disk "$ENV{KOLVO_TESTDATA}/lorenz/Disk1.d64")
if(EXISTS "${_true_drive_disk}" AND COMMAND _dos_d64_programs)
  _dos_d64_programs("${_true_drive_disk}" _true_drive_programs)
  # Every program on the disk but the loader of the next disk writes 0 once.
  set(_true_drive_chain 0)
  foreach(_program ${_true_drive_programs})
    if(NOT _program MATCHES "^nextdisk:")
      math(EXPR _true_drive_chain "${_true_drive_chain} + 1")
    endif()
  endforeach()
  add_test(NAME true_drive.lorenz.disk1_chain
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/acceptance/true_drive_chain.sh" $<TARGET_FILE:kolvo-run>
                   "${_true_drive_disk}" ${_true_drive_chain})
  set_tests_properties(true_drive.lorenz.disk1_chain PROPERTIES LABELS "acceptance;true_drive;lorenz" TIMEOUT 1500)
endif()
