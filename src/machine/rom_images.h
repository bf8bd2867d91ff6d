#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kolvo {

class Machine;

// A firmware image compiled into the program; size 0 when the build had none.
struct EmbeddedImage {
  const unsigned char* data;
  size_t size;
};

// The four firmware images the machine runs.
struct RomImages {
  std::vector<uint8_t> basic;
  std::vector<uint8_t> kernal;
  std::vector<uint8_t> character;
  std::vector<uint8_t> drive;
};

struct RomFile {
  const char* name;
  size_t size;
};
inline constexpr RomFile kRomFiles[4] = {
    {"basic.rom", 8192}, {"kernal.rom", 8192}, {"char.rom", 4096}, {"1541.rom", 16384}};

// Reads the four images from a folder. On failure `error` names the file,
// the size it must have and where it was looked for.
bool LoadRomImagesFromDirectory(const std::string& directory, RomImages& images, std::string& error);

// Builds the set from embedded images; fails (naming the first missing
// image) when the build had none.
bool RomImagesFromEmbedded(const EmbeddedImage* const embedded[4], RomImages& images,
                           std::string& error);

// Copies the images into the machine: BASIC, KERNAL, character, 1541 DOS.
void LoadRomImages(Machine& machine, const RomImages& images);

}  // namespace kolvo
