#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kolvo {

// A mono 16-bit WAV file at 44,100 Hz, written as the samples come. The
// samples go to a temporary file beside the path, which replaces the path
// only when Finish succeeds: an interrupted run leaves an older file alone.
class WavWriter {
 public:
  ~WavWriter();
  // False with a message naming the file when it cannot be created.
  bool Open(const std::string& path, std::string& error);
  void Append(const int16_t* samples, int count);
  // Completes the header and puts the file in place.
  bool Finish(std::string& error);
  bool IsOpen() const { return file_ != nullptr; }

 private:
  std::string path_;
  std::string temporary_;
  FILE* file_ = nullptr;
  uint32_t samples_ = 0;
  bool failed_ = false;
};

}  // namespace kolvo
