#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kolvo {

enum class ArchiveKind { None, T64, Lynx, P00 };

// One file inside an archive.
struct ArchiveEntry {
  uint8_t name[17] = {};  // PETSCII as stored, padding removed, zero-terminated
  int nameLength = 0;
  int type = 2;           // FileType; PRG unless a LYNX entry says otherwise
  size_t size = 0;        // bytes of stored data
  size_t offset = 0;      // where the stored data begins in the archive
  uint8_t loadAddress[2] = {};
};

// What an archive holds, taken apart once when it is mounted.
struct ArchiveContents {
  // A 1541 directory has no more entries than this; later ones are dropped.
  static constexpr size_t kMaxEntries = 254;
  ArchiveKind kind = ArchiveKind::None;
  uint8_t dirTitle[17] = {};
  std::vector<ArchiveEntry> fileList;
};

// Tape archives hold tapes' worth of programs; anything far larger is not one
// and is refused before it is read into memory.
inline constexpr size_t kMaxArchiveSize = 16u << 20;

// The kind an archive announces in its first 64 bytes (zero-filled when the
// file is shorter).
ArchiveKind DetectArchiveKind(const uint8_t header[64]);

// Each parser checks every count, offset and length against `size` and
// leaves a one-line reason in `problem` when it refuses the archive.
bool ParseT64(const uint8_t* data, size_t size, ArchiveContents& contents, std::string& problem);
bool ParseLynx(const uint8_t* data, size_t size, ArchiveContents& contents, std::string& problem);
bool ParseP00(const uint8_t* data, size_t size, ArchiveContents& contents, std::string& problem);
// By the signature, then the parser of that kind.
bool ParseArchive(const uint8_t* data, size_t size, ArchiveContents& contents, std::string& problem);

// The whole archive file into `bytes`, then ParseArchive. `problem` names
// what went wrong, without the path.
bool ReadArchive(const char* path, std::vector<uint8_t>& bytes, ArchiveContents& contents, std::string& problem);

}  // namespace kolvo
