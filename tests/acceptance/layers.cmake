# The layers hold: each library below the front end builds its own header
# and cannot include a front-end one (tests/layers).
set(_layer_probes "")
foreach(_pair kolvo_settings:settings/settings.h kolvo_machine_interface:machine/board.h
        kolvo_cpu:cpu/main_cpu.h kolvo_cia:cia/cia.h kolvo_vic:vic/vic.h kolvo_sid:sid/sid_chip.h
        kolvo_reu:reu/reu.h kolvo_drives:drives/serial_bus.h kolvo_drive1541:drive1541/drive_cpu.h
        kolvo_machine:machine/machine.h)
  string(REPLACE ":" ";" _pair "${_pair}")
  list(GET _pair 0 _library)
  list(GET _pair 1 _header)
  add_library(layer_probe_own_${_library} OBJECT EXCLUDE_FROM_ALL layers/includes_own_header.cpp)
  target_compile_definitions(layer_probe_own_${_library} PRIVATE KOLVO_PROBE_HEADER="${_header}")
  target_link_libraries(layer_probe_own_${_library} PRIVATE ${_library})
  add_library(layer_probe_front_${_library} OBJECT EXCLUDE_FROM_ALL layers/includes_front_end.cpp)
  target_link_libraries(layer_probe_front_${_library} PRIVATE ${_library})
  list(APPEND _layer_probes ${_library})
endforeach()
add_test(NAME layers
         COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/acceptance/layers.sh" "${CMAKE_BINARY_DIR}" ${_layer_probes})
# It builds in the build tree: nothing else may build there meanwhile.
set_tests_properties(layers PROPERTIES LABELS "acceptance;layers" TIMEOUT 300 RUN_SERIAL TRUE)
