/*
 * Gathers the firmware images from a folder or from data built into the program, checks their
 * sizes and copies them into a machine's memories. Both loaders fill a local set and hand it over
 * only at the end, so a failure leaves the caller's images unchanged. A missing drive image is
 * tolerated and ends up as driveRomLoaded being false.
 */
#include "machine/rom_images.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "machine/machine.h"

namespace kolvo {

namespace {

// The index must follow the order of kRomFiles, as both loaders use one counter for the two.
std::vector<uint8_t>& Slot(RomImages& images, int index) {
  switch (index) {
    case 0: return images.basic;
    case 1: return images.kernal;
    case 2: return images.character;
    default: return images.drive;
  }
}

}  // namespace

std::string FirmwareHelp() {
  std::string text = "The C64's firmware is four files (1541.rom is needed only for TRUE DRIVE EMULATION):\n";
  for (const RomFile& file : kRomFiles) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-10s %5zu bytes  SHA-1 %s  %s\n", file.name, file.size, file.sha1,
                  file.what);
    text += line;
  }
  text +=
      "Put them into roms/ beside scripts/ and build again (scripts/start.sh also takes them\n"
      "from ../shared/roms), or name their folder with --rom-dir DIR or KOLVO_ROM_DIR.\n";
  return text;
}

bool LoadRomImagesFromDirectory(const std::string& directory, RomImages& images, std::string& error) {
  RomImages found;
  for (int i = 0; i < 4; ++i) {
    const RomFile& file = kRomFiles[i];
    const std::string path = directory + "/" + file.name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      // The drive slot stays empty. A drive file that exists but has the wrong size is still an
      // error below.
      if (i == kDriveRomFile) continue;
      error = "firmware image " + std::string(file.name) + " not found or unreadable in " + directory + "\n" +
              FirmwareHelp();
      return false;
    }
    // At most one byte more than the image, so that a huge file is not read.
    std::vector<uint8_t> bytes(file.size + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Keeps only what was really read, so a short file shows its true length.
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.size() != file.size) {
      // For an 8192-byte image the buffer holds 8193, so any longer file reads as 8193 and is
      // reported as "more than 8192".
      error = "firmware image " + path + " has " + (bytes.size() > file.size ? "more than " : "") +
              std::to_string(bytes.size() > file.size ? file.size : bytes.size()) + " bytes; expected " +
              std::to_string(file.size);
      return false;
    }
    Slot(found, i) = std::move(bytes);
  }
  images = std::move(found);
  return true;
}

bool RomImagesFromEmbedded(const EmbeddedImage* const embedded[4], RomImages& images, std::string& error) {
  RomImages found;
  for (int i = 0; i < 4; ++i) {
    const RomFile& file = kRomFiles[i];
    // Unlike the folder loader, a drive image of the wrong size is skipped here as if it were
    // absent.
    if (embedded[i] == nullptr || embedded[i]->size != file.size) {
      if (i == kDriveRomFile) continue;
      error = "no firmware: " + std::string(file.name) +
              " was not built into this program (roms/ held no images when it was built)\n" + FirmwareHelp();
      return false;
    }
    Slot(found, i).assign(embedded[i]->data, embedded[i]->data + file.size);
  }
  images = std::move(found);
  return true;
}

// The first three images must already have their full size, as they are copied without a check.
// Call this before Machine::PrepareRun, which saves and patches bytes of these ROMs.
void LoadRomImages(Machine& machine, const RomImages& images) {
  std::memcpy(machine.basicRom.get(), images.basic.data(), Machine::kBasicRomSize);
  std::memcpy(machine.kernalRom.get(), images.kernal.data(), Machine::kKernalRomSize);
  std::memcpy(machine.charRom.get(), images.character.data(), Machine::kCharRomSize);
  machine.driveRomLoaded = images.drive.size() == Machine::kDriveRomSize;
  if (machine.driveRomLoaded) {
    std::memcpy(machine.driveRom.get(), images.drive.data(), Machine::kDriveRomSize);
  } else {
    // Clears whatever drive ROM an earlier load left behind.
    std::memset(machine.driveRom.get(), 0, Machine::kDriveRomSize);
  }
}

}  // namespace kolvo
