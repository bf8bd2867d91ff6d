#pragma once
// A file the fuzzers hand to the loaders, which take paths: kept in memory
// where there is a memory file system, one per process.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

inline std::string ScratchPath(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  struct stat shm {};
  const std::string folder = tmp != nullptr ? tmp : stat("/dev/shm", &shm) == 0 ? "/dev/shm" : "/tmp";
  return folder + "/kolvo-fuzz-" + name + "-" + std::to_string(getpid());
}

inline bool WriteScratch(const std::string& path, const uint8_t* head, size_t headSize, const uint8_t* data,
                         size_t size) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool ok = std::fwrite(head, 1, headSize, out) == headSize && std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && ok;
}

}  // namespace fuzz
