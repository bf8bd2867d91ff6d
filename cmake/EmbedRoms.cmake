# Generates roms_embedded.cpp from roms/*.rom at build time. A missing or
# wrong-sized image leaves that image empty; the programs then need --rom-dir.
set(KOLVO_ROM_SOURCE_DIR "${PROJECT_SOURCE_DIR}/roms")
set(KOLVO_EMBEDDED_ROMS "${CMAKE_BINARY_DIR}/generated/roms_embedded.cpp")
set(KOLVO_ROM_FILES basic.rom kernal.rom char.rom 1541.rom)
# Globbed at every build, so that images put into roms/ after the first
# build are embedded by the next one.
file(GLOB _rom_deps CONFIGURE_DEPENDS "${KOLVO_ROM_SOURCE_DIR}/*.rom")
add_custom_command(
  OUTPUT "${KOLVO_EMBEDDED_ROMS}"
  COMMAND ${CMAKE_COMMAND} -DROM_DIR=${KOLVO_ROM_SOURCE_DIR}
          -DOUTPUT=${KOLVO_EMBEDDED_ROMS}
          -P "${PROJECT_SOURCE_DIR}/cmake/GenerateRoms.cmake"
  DEPENDS ${_rom_deps} "${PROJECT_SOURCE_DIR}/cmake/GenerateRoms.cmake"
  COMMENT "Embedding firmware images from roms/")
