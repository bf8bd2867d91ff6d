# The sound as heard: a note played from BASIC, measured in kolvo-run's WAV.
add_executable(wav_frequency ${CMAKE_CURRENT_SOURCE_DIR}/acceptance/tools/wav_frequency.cpp)
kolvo_target_defaults(wav_frequency)
add_test(NAME sound.note
         COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/acceptance/sound_note.sh"
                 $<TARGET_FILE:kolvo-run> $<TARGET_FILE:wav_frequency>)
set_tests_properties(sound.note PROPERTIES LABELS "acceptance;sound" TIMEOUT 300)
