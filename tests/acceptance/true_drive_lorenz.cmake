# The public C64 test suite's first disk run as its author meant it, through
# the processor-level 1541: START loads the first test with the KERNAL's
# LOAD, and each test that passes writes 0 to $D7FF and loads the next, to
# the last one on the disk. Every program must load and pass in turn: the
# run ends at the last one's pass (--exit-after), or at the first failure.
# It is the longest test (a few minutes), so it has its own label and is
# started first. _dos_d64_programs comes from dos_lorenz.cmake.
set(_true_drive_disk "$ENV{KOLVO_TESTDATA}/lorenz/Disk1.d64")
if(EXISTS "${_true_drive_disk}" AND COMMAND _dos_d64_programs)
  _dos_d64_programs("${_true_drive_disk}" _true_drive_programs)
  # START and every test write 0 once; the disk's last file is the small
  # loader of the next disk, which never does.
  list(LENGTH _true_drive_programs _true_drive_chain)
  math(EXPR _true_drive_chain "${_true_drive_chain} - 1")
  add_test(NAME true_drive.lorenz.disk1_chain
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/acceptance/true_drive_chain.sh" $<TARGET_FILE:kolvo-run>
                   "${_true_drive_disk}" ${_true_drive_chain})
  set_tests_properties(true_drive.lorenz.disk1_chain PROPERTIES LABELS "acceptance;true_drive;chain" TIMEOUT 2400
                       COST 100000)
endif()
