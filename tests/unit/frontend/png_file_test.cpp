/*
 * Checks pictures saved as PNG files and the parsing of the desktop command line. Pixel buffers
 * are converted to RGB, written with WritePng and decoded again with libpng through ReadPng, so
 * sizes and colours are compared after a full round trip. A path that cannot be written must give
 * an error and leave nothing behind. The option test is independent and feeds argument lists to
 * the parser.
 */
#include "frontend/png_file.h"

#include <png.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/console/console.h"
#include "frontend/desktop_options.h"

namespace kolvo {
namespace {

namespace fs = std::filesystem;

// Returns no pixels on failure and leaves width and height alone, so the callers' size assertions
// stop the test before it indexes an empty vector.
std::vector<uint8_t> ReadPng(const std::string& path, int& width, int& height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // Asks for three bytes a pixel however the file stores them. It must be set before
  // PNG_IMAGE_SIZE, which works the buffer size out from it.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return pixels;
}

TEST(PngFile, PicturesAreWrittenWholeInTheirColours) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("kolvo-png-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::vector<uint8_t> frameBuffer(400 * 900, 6);  // blue
  frameBuffer[0] = 1;                              // white top-left
  // Rows are 400 bytes apart although only 384 are picture, so the last pixel is at 271 * 400 +
  // 383 = 108,783.
  frameBuffer[271 * 400 + 383] = 2;                // red bottom-right
  frameBuffer[384] = 1;                            // beyond the picture: not shown
  const std::string path = (folder / "shot.png").string();
  std::string error;
  ASSERT_TRUE(WritePng(path, kPictureWidth, kPictureHeight, PictureToRgb(frameBuffer.data()), error)) << error;
  int width = 0, height = 0;
  const std::vector<uint8_t> pixels = ReadPng(path, width, height);
  ASSERT_EQ(width, 384);
  ASSERT_EQ(height, 272);
  EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 6), (std::vector<uint8_t>{255, 255, 255, 53, 40, 121}));
  EXPECT_EQ(std::vector<uint8_t>(pixels.end() - 3, pixels.end()), (std::vector<uint8_t>{104, 55, 43}));

  // The rotated screen layout comes out upright.
  std::vector<uint8_t> screen(Console::kTopBytes, 0);
  // The top right corner is used because a wrong rotation or mirroring would move it elsewhere.
  // The screen stores blue first, so bytes 1, 2, 3 must come out as red 3, green 2, blue 1.
  uint8_t* corner = screen.data() + ScreenOffset(399, 0);
  corner[0] = 1;  // blue
  corner[1] = 2;  // green
  corner[2] = 3;  // red
  ASSERT_TRUE(WritePng(path, 400, 240, ScreenToRgb(screen.data(), 400), error)) << error;
  const std::vector<uint8_t> top = ReadPng(path, width, height);
  ASSERT_EQ(width, 400);
  EXPECT_EQ(std::vector<uint8_t>(top.begin() + 399 * 3, top.begin() + 400 * 3), (std::vector<uint8_t>{3, 2, 1}));

  // A path that cannot be written: a message naming it, and no leftovers.
  const std::string bad = (folder / "missing" / "shot.png").string();
  EXPECT_FALSE(WritePng(bad, 400, 240, ScreenToRgb(screen.data(), 400), error));
  EXPECT_NE(error.find(bad), std::string::npos) << error;
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
  // Both good pictures went to the same path, so shot.png is the only file expected.
  EXPECT_EQ(files, 1u);
  fs::remove_all(folder);
}

TEST(DesktopOptions, ParsesTheOptionsAndOneFile) {
  DesktopOptions options;
  std::string error;
  ASSERT_TRUE(ParseDesktopOptions({"--sd", "/tmp/sd", "--rom-dir", "r", "--scale", "3", "game.d64"}, options, error));
  EXPECT_EQ(options.sdDir, "/tmp/sd");
  EXPECT_EQ(options.romDir, "r");
  EXPECT_EQ(options.scale, 3);
  EXPECT_EQ(options.startFile, "game.d64");
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"--sd"}, {"--scale", "0"}, {"--scale", "12"}, {"a.d64", "b.d64"}}) {
    // Each list starts from fresh options, so nothing carries over from an earlier one. They cover
    // an unknown option, a missing value, a scale too small and too large, and a second file.
    DesktopOptions fresh;
    EXPECT_FALSE(ParseDesktopOptions(bad, fresh, error)) << bad[0];
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace kolvo
