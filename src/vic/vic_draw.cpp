// End of a drawn line: sprites, then the border over them.
#include <cstring>

#include "settings/settings.h"
#include "vic/vic.h"

namespace kolvo {

void VicChip::FinishLine() {
  if (CurrentSettings.SpritesOn && spritesToDraw != 0) DrawSprites();
  DrawBorder();
  frameRow += frameBufferPitch;
}

// Each border chunk takes the border colour it had when the beam passed it,
// so colour changes within a line show at chunk resolution.
void VicChip::DrawBorder() {
  const auto fill = [this](int first, int last) {
    for (int chunk = first; chunk <= last; ++chunk) {
      std::memset(frameRow + chunk * 8, chunkBorderPixel[chunk], 8);
    }
  };
  if (borderLeftEdge) fill(0, 3);
  if (borderColumn4) fill(4, 4);
  if (borderMiddle) fill(5, 42);
  if (borderColumn43) fill(43, 43);
  if (borderRightEdge) fill(44, 47);
}

}  // namespace kolvo
