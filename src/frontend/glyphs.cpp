/*
 * Turns ASCII and PETSCII characters into character-generator glyphs and paints them into a frame
 * buffer of one byte per pixel. The text functions map one character at a time, hand the glyph to
 * DrawGlyph and step 8 pixels to the right, without wrapping. Since DrawGlyph drops a glyph that
 * does not fit whole, they need no bounds check of their own.
 */
#include "frontend/glyphs.h"

#include "machine/front_end.h"

namespace kolvo {

namespace {
// The video chip fills rows 0-271; the menus stay inside them.
constexpr int kPictureRows = 272;
}  // namespace

Glyph GlyphForAscii(char character) {
  const auto c = static_cast<unsigned char>(character);
  if (c >= 'A' && c <= 'Z') return {0, static_cast<uint8_t>(c - 'A' + 1)};
  if (c >= 'a' && c <= 'z') return {1, static_cast<uint8_t>(c - 'a' + 1)};
  if (c == '@') return {0, 0};
  if (c >= 0x20 && c <= 0x3F) return {0, c};
  switch (c) {
    case '[': return {0, 0x1B};
    case '\\': return {0, 0x1C};  // PETSCII $5C, the pound sign, as the key names use it
    case ']': return {0, 0x1D};
    case '^': return {0, 0x1E};
    case '_': return {0, 0x64};
    default: return {0, '?'};
  }
}

Glyph GlyphForPetscii(uint8_t c) {
  if (c >= 0x20 && c <= 0x3F) return {0, c};
  if (c >= 0x40 && c <= 0x5F) return {0, static_cast<uint8_t>(c - 0x40)};
  if (c >= 0x60 && c <= 0x7F) return {0, static_cast<uint8_t>(c - 0x20)};
  if (c >= 0xA0 && c <= 0xBF) return {0, static_cast<uint8_t>(c - 0x40)};
  // This range repeats the glyphs of 0x60-0x7F: 0xC1 and 0x61 both give code 0x41.
  if (c >= 0xC0 && c <= 0xDF) return {0, static_cast<uint8_t>(c - 0x80)};
  if (c >= 0xE0) return {0, static_cast<uint8_t>(c - 0x80)};
  // Control codes: shown reversed, as the screen editor shows them in quotes.
  return {0, static_cast<uint8_t>((c & 0x1F) | 0x80)};
}

void DrawGlyph(uint8_t* frameBuffer, const uint8_t* charRom, int x, int y, Glyph glyph, int colour, int background) {
  if (x < 0 || y < 0 || x + 8 > FrontEnd::kFrameBufferWidth || y + 8 > kPictureRows) return;
  // A glyph takes 8 bytes, one per row: set 1, code 0x01 starts at 0x800 + 8 = 0x808. The mask on
  // the set keeps the reads inside the 4 KB of the two sets.
  const uint8_t* bits = charRom + (glyph.set & 1) * 0x800 + glyph.code * 8;
  for (int row = 0; row < 8; ++row) {
    uint8_t* pixel = frameBuffer + (y + row) * FrontEnd::kFrameBufferWidth + x;
    const uint8_t line = bits[row];
    for (int column = 0; column < 8; ++column) {
      // Bit 7 is the leftmost pixel: a row of 0x18 sets columns 3 and 4.
      if (line & (0x80 >> column)) {
        pixel[column] = static_cast<uint8_t>(colour);
      } else if (background != kTransparent) {
        pixel[column] = static_cast<uint8_t>(background);
      }
    }
  }
}

void DrawAsciiText(uint8_t* frameBuffer, const uint8_t* charRom, int x, int y, std::string_view text, int colour) {
  for (char c : text) {
    DrawGlyph(frameBuffer, charRom, x, y, GlyphForAscii(c), colour);
    x += 8;
  }
}

void DrawPetsciiText(uint8_t* frameBuffer, const uint8_t* charRom, int x, int y, const uint8_t* text, size_t length,
                     int colour) {
  // The length is tested first, so a field filled to its end without a NUL is not read past.
  for (size_t i = 0; i < length && text[i] != 0; ++i) {
    DrawGlyph(frameBuffer, charRom, x, y, GlyphForPetscii(text[i]), colour);
    x += 8;
  }
}

}  // namespace kolvo
