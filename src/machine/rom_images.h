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
  const char* what;
  const char* sha1;
};
inline constexpr RomFile kRomFiles[4] = {
    {"basic.rom", 8192, "BASIC V2", "79015323128650c742a3694c9429aa91f355905e"},
    {"kernal.rom", 8192, "KERNAL, revision 3", "1d503e56df85a62fee696e7618dc5b4e781df1bb"},
    {"char.rom", 4096, "character generator", "adc7c31e18c7c7413d54802ef2f4193da14711aa"},
    {"1541.rom", 16384, "1541 DOS V2.6, for the processor-level drive only",
     "b9b0a6870a2e9d23b7578d591ba8e8ef2ed8037d"}};
inline constexpr int kDriveRomFile = 3;

// What the firmware is and where it goes: the four files with their sizes
// and SHA-1 sums. Ends with a newline.
std::string FirmwareHelp();

// Reads the images from a folder. The 1541 image may be missing (`drive`
// stays empty): only the processor-level drive runs it. On failure `error`
// names the file, what is wrong and where it was looked for.
bool LoadRomImagesFromDirectory(const std::string& directory, RomImages& images, std::string& error);

// Builds the set from embedded images, as the folder does; fails when the
// build had none of the three the C64 needs.
bool RomImagesFromEmbedded(const EmbeddedImage* const embedded[4], RomImages& images,
                           std::string& error);

// Copies the images into the machine: BASIC, KERNAL, character, 1541 DOS
// (zeros when there is none).
void LoadRomImages(Machine& machine, const RomImages& images);

}  // namespace kolvo
