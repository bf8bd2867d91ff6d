#include "machine/rom_images.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "machine/machine.h"

namespace kolvo {

namespace {

std::vector<uint8_t>& Slot(RomImages& images, int index) {
  switch (index) {
    case 0: return images.basic;
    case 1: return images.kernal;
    case 2: return images.character;
    default: return images.drive;
  }
}

}  // namespace

bool LoadRomImagesFromDirectory(const std::string& directory, RomImages& images, std::string& error) {
  for (int i = 0; i < 4; ++i) {
    const RomFile& file = kRomFiles[i];
    const std::string path = directory + "/" + file.name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      error = "firmware image " + std::string(file.name) + " (" + std::to_string(file.size) +
              " bytes) not found or unreadable: looked for " + path;
      return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != file.size) {
      error = "firmware image " + path + " has " + std::to_string(bytes.size()) + " bytes; expected " +
              std::to_string(file.size);
      return false;
    }
    Slot(images, i) = std::move(bytes);
  }
  return true;
}

bool RomImagesFromEmbedded(const EmbeddedImage* const embedded[4], RomImages& images, std::string& error) {
  for (int i = 0; i < 4; ++i) {
    const RomFile& file = kRomFiles[i];
    if (embedded[i] == nullptr || embedded[i]->size != file.size) {
      error = "firmware image " + std::string(file.name) + " (" + std::to_string(file.size) +
              " bytes) was not built into this program (roms/ was empty at build time); "
              "give --rom-dir DIR or set KOLVO_ROM_DIR";
      return false;
    }
    Slot(images, i).assign(embedded[i]->data, embedded[i]->data + file.size);
  }
  return true;
}

void LoadRomImages(Machine& machine, const RomImages& images) {
  std::memcpy(machine.basicRom.get(), images.basic.data(), Machine::kBasicRomSize);
  std::memcpy(machine.kernalRom.get(), images.kernal.data(), Machine::kKernalRomSize);
  std::memcpy(machine.charRom.get(), images.character.data(), Machine::kCharRomSize);
  std::memcpy(machine.driveRom.get(), images.drive.data(), Machine::kDriveRomSize);
}

}  // namespace kolvo
