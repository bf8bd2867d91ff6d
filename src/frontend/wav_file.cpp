/*
 * Streams 16-bit samples into a WAV file whose length is unknown until the end. Open writes a
 * provisional header to a temporary file, Append adds samples and counts them, and Finish rewrites
 * the header with the final count before renaming the file into place. Write errors after opening
 * collect in failed_ and surface only in Finish.
 */
#include "frontend/wav_file.h"

#include <cerrno>
#include <cstring>

namespace kolvo {

namespace {

constexpr uint32_t kSampleRate = 44100;

// Lowest byte first whatever the host's byte order: 44100 ($AC44) in 4 bytes becomes 44 AC 00 00.
void PutLe(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void Header(uint8_t (&header)[44], uint32_t samples) {
  const uint32_t dataBytes = samples * 2;
  std::memcpy(header, "RIFF", 4);
  // The RIFF size leaves out the file's first 8 bytes: 44 - 8 = 36 of header, plus the data.
  PutLe(header + 4, 36 + dataBytes, 4);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutLe(header + 16, 16, 4);  // format chunk size
  PutLe(header + 20, 1, 2);   // PCM
  PutLe(header + 22, 1, 2);   // mono
  PutLe(header + 24, kSampleRate, 4);
  PutLe(header + 28, kSampleRate * 2, 4);
  PutLe(header + 32, 2, 2);   // bytes per frame
  PutLe(header + 34, 16, 2);  // bits per sample
  std::memcpy(header + 36, "data", 4);
  PutLe(header + 40, dataBytes, 4);
}

}  // namespace

WavWriter::~WavWriter() {
  // A file still open here was not finished, so the partial temporary is discarded.
  if (file_ != nullptr) {
    std::fclose(file_);
    std::remove(temporary_.c_str());
  }
}

bool WavWriter::Open(const std::string& path, std::string& error) {
  path_ = path;
  temporary_ = path + ".tmp";
  file_ = std::fopen(temporary_.c_str(), "wb");
  if (file_ == nullptr) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t header[44];
  // Reserves the 44 bytes that Finish overwrites once the count is known.
  Header(header, 0);
  failed_ = std::fwrite(header, 1, sizeof header, file_) != sizeof header;
  return true;
}

void WavWriter::Append(const int16_t* samples, int count) {
  if (file_ == nullptr || count <= 0) return;
  // WAV stores little-endian samples.
  uint8_t bytes[2 * 1024];
  while (count > 0) {
    const int chunk = count < 1024 ? count : 1024;
    for (int i = 0; i < chunk; ++i) PutLe(bytes + 2 * i, static_cast<uint16_t>(samples[i]), 2);
    failed_ = failed_ || std::fwrite(bytes, 2, static_cast<size_t>(chunk), file_) != static_cast<size_t>(chunk);
    samples += chunk;
    count -= chunk;
    samples_ += static_cast<uint32_t>(chunk);
  }
}

bool WavWriter::Finish(std::string& error) {
  if (file_ == nullptr) return false;
  uint8_t header[44];
  Header(header, samples_);
  // After an earlier failure the header is not even rewritten, since the file is dropped below.
  failed_ = failed_ || std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, file_) != sizeof header;
  // Closing flushes buffered data, so a full disk may show up only here.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (failed_ || !closed || std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    std::remove(temporary_.c_str());
    error = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace kolvo
