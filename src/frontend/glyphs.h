#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kolvo {

// The menus are drawn into the frame buffer with the C64's own 8 x 8 glyphs.
// A glyph is named by its character set (0: upper case and graphics, 1:
// lower and upper case, each 2 KB of the character generator) and its
// screen code.
struct Glyph {
  uint8_t set;
  uint8_t code;
};

// Screen codes of the line-drawing glyphs (set 0).
namespace glyph {
inline constexpr uint8_t kHorizontal = 0x40;
inline constexpr uint8_t kVertical = 0x5D;
inline constexpr uint8_t kTopLeft = 0x70;
inline constexpr uint8_t kTopRight = 0x6E;
inline constexpr uint8_t kBottomLeft = 0x6D;
inline constexpr uint8_t kBottomRight = 0x7D;
inline constexpr uint8_t kTeeRight = 0x6B;  // vertical line with a branch to the right
inline constexpr uint8_t kTeeLeft = 0x73;
inline constexpr uint8_t kTeeDown = 0x72;
inline constexpr uint8_t kTeeUp = 0x71;
inline constexpr uint8_t kRoundTopLeft = 0x55;
inline constexpr uint8_t kRoundTopRight = 0x49;
inline constexpr uint8_t kRoundBottomLeft = 0x4A;
inline constexpr uint8_t kRoundBottomRight = 0x4B;
inline constexpr uint8_t kChecker = 0x66;
inline constexpr uint8_t kSolid = 0xA0;  // reversed space
inline constexpr uint8_t kSpace = 0x20;
inline constexpr Glyph kTick{1, 0x7A};
}  // namespace glyph

// The glyph that shows an ASCII character: capitals, digits and punctuation
// from set 0, small letters from set 1; anything else shows as "?".
Glyph GlyphForAscii(char character);
// The glyph of a PETSCII character as the C64's directory listing shows it
// (set 0); control codes show reversed.
Glyph GlyphForPetscii(uint8_t character);

// Draws into a frame buffer of 400 x 900 colour numbers: the glyph's set
// pixels in `colour`, the others in `background`, or left as they are when
// background is kTransparent. Glyphs that would reach outside the picture
// are not drawn.
inline constexpr int kTransparent = -1;
void DrawGlyph(uint8_t* frameBuffer, const uint8_t* charRom, int x, int y, Glyph glyph, int colour,
               int background = kTransparent);
void DrawAsciiText(uint8_t* frameBuffer, const uint8_t* charRom, int x, int y, std::string_view text, int colour);
// At most `length` characters, ending early at a NUL.
void DrawPetsciiText(uint8_t* frameBuffer, const uint8_t* charRom, int x, int y, const uint8_t* text, size_t length,
                     int colour);

}  // namespace kolvo
