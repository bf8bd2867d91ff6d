#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kolvo {

// Writes 8-bit RGB pixels (3 bytes each, rows top to bottom) as a PNG file.
// The picture goes to a temporary file beside `path` that is then renamed,
// so a reader never sees half a file. False with a message naming the file.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb, std::string& error);

// Reads a PNG file of any colour type as 8-bit RGB rows. False with a
// message naming the file.
bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb, std::string& error);

// The video chip's 384 x 272 picture from the frame buffer, in the colours
// of the top screen.
std::vector<uint8_t> PictureToRgb(const uint8_t* frameBuffer);
inline constexpr int kPictureWidth = 384;
inline constexpr int kPictureHeight = 272;

// A rotated BGR screen buffer (top: 400 wide, bottom: 320) as plain rows.
std::vector<uint8_t> ScreenToRgb(const uint8_t* screen, int width);

}  // namespace kolvo
