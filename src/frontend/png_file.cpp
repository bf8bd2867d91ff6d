/*
 * Moves pictures between PNG files and packed RGB bytes through libpng's simplified interface, and
 * turns two kinds of screen memory into such bytes. PictureToRgb looks colour numbers up in the
 * palette, while ScreenToRgb undoes the rotation and the blue-first order; either result can go to
 * WritePng with its matching size.
 */
#include "frontend/png_file.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/console/console.h"
#include "frontend/presentation.h"
#include "machine/front_end.h"

namespace kolvo {

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb, std::string& error) {
  // libpng takes the size on trust, so a short buffer would be read past its end.
  if (rgb.size() != static_cast<size_t>(width) * height * 3) {
    error = path + ": picture size does not match";
    return false;
  }
  // Being in the same folder keeps the rename within one file system. mkstemp replaces the X's in
  // place, so the string then holds the real name.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private; the picture gets the usual permissions.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so the old one goes straight back; a mask of 022
  // gives the file 0644.
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    // Without a stream the descriptor must be closed by hand; later on, fclose closes it too.
    close(fd);
    unlink(temporary.c_str());
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  const bool written = png_image_write_to_stdio(&image, file, 0, rgb.data(), width * 3, nullptr) != 0;
  const std::string pngMessage = image.message;
  png_image_free(&image);
  // fflush has to come first, as fsync only covers what has left the stream's buffer. Both precede
  // the rename, so the final name is not given to data still waiting to be written.
  const bool flushed = std::fflush(file) == 0 && fsync(fd) == 0;
  // Kept now because fclose may change errno.
  const int flushErrno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !flushed || !closed) {
    error = "cannot write " + path + ": " + (!written ? pngMessage : std::string(std::strerror(flushErrno)));
    unlink(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    error = path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  // Pictures beyond any screen's size are not what this reads.
  if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
    error = path + ": picture of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
            " pixels is not supported";
    png_image_free(&image);
    return false;
  }
  // The size follows from the format set above, three bytes a pixel; the row stride of 0 passed
  // below means rows without gaps.
  rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
    error = path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  // The caller's width and height change only on success, though rgb may already have been
  // overwritten.
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return true;
}

std::vector<uint8_t> PictureToRgb(const uint8_t* frameBuffer) {
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(kPictureWidth) * kPictureHeight * 3);
  for (int row = 0; row < kPictureHeight; ++row) {
    for (int column = 0; column < kPictureWidth; ++column) {
      // Rows lie kFrameBufferWidth bytes apart, not kPictureWidth; the mask keeps the index within
      // the sixteen colours.
      const Rgb& colour = ScreenPalette[frameBuffer[row * FrontEnd::kFrameBufferWidth + column] & 0x0F];
      rgb.push_back(colour.red);
      rgb.push_back(colour.green);
      rgb.push_back(colour.blue);
    }
  }
  return rgb;
}

std::vector<uint8_t> ScreenToRgb(const uint8_t* screen, int width) {
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(width) * Console::kScreenHeight * 3);
  for (int y = 0; y < Console::kScreenHeight; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* pixel = screen + ScreenOffset(x, y);
      rgb.push_back(pixel[2]);
      rgb.push_back(pixel[1]);
      rgb.push_back(pixel[0]);
    }
  }
  return rgb;
}

}  // namespace kolvo
