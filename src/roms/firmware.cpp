/*
 * Picks one source of ROM images and hands it to the matching loader, whose result is returned as
 * is.
 */
#include "roms/firmware.h"

#include <cstdlib>

namespace kolvo {

extern const EmbeddedImage kEmbedded_basic;
extern const EmbeddedImage kEmbedded_kernal;
extern const EmbeddedImage kEmbedded_char;
extern const EmbeddedImage kEmbedded_drive;

bool FindRomImages(const std::string& romDir, RomImages& images, std::string& error) {
  // A failed load from a named directory is final; no later source is tried after it.
  if (!romDir.empty()) return LoadRomImagesFromDirectory(romDir, images, error);
  const char* fromEnvironment = std::getenv("KOLVO_ROM_DIR");
  // A variable set to an empty string counts as unset.
  if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
    return LoadRomImagesFromDirectory(fromEnvironment, images, error);
  }
  static const EmbeddedImage* const kEmbedded[4] = {&kEmbedded_basic, &kEmbedded_kernal, &kEmbedded_char,
                                                    &kEmbedded_drive};
  return RomImagesFromEmbedded(kEmbedded, images, error);
}

}  // namespace kolvo
