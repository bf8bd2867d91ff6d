#pragma once

#include <string>

#include "machine/rom_images.h"

namespace kolvo {

// Finds the firmware the programs run: --rom-dir when given, else
// KOLVO_ROM_DIR, else the images built into the program.
bool FindRomImages(const std::string& romDir, RomImages& images, std::string& error);

}  // namespace kolvo
