# The processor-level 1541 from BASIC through kolvo-run --true-drive: the
# KERNAL's own serial routines against the drive's DOS, on images made by
# Debian's cc1541 and read back by cc1541 and cbmconvert.
foreach(_true_drive_case programs errors format)
  add_test(NAME true_drive.basic.${_true_drive_case}
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/acceptance/true_drive_basic.sh" $<TARGET_FILE:kolvo-run>
                   ${_true_drive_case})
  set_tests_properties(true_drive.basic.${_true_drive_case} PROPERTIES LABELS "acceptance;true_drive" TIMEOUT 300
                       SKIP_RETURN_CODE 77)
endforeach()
