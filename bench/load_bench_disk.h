#pragma once
// The disk both load benchmarks read: a 35-track image holding one program
// "B" of 200 blocks, loaded at $0801 with an empty BASIC program at its
// start, so that BASIC leaves the loaded bytes as they are.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "drives/disk_image.h"
#include "drives/dos_file_system.h"

namespace kolvo::bench {

constexpr int kFileBlocks = 200;
constexpr int kBlockData = 254;
constexpr int kImageSize = 174'848;
constexpr int kDirectoryTrack = 18;
constexpr uint16_t kBasicStart = 0x0801;

// The program file: load address $0801, then an empty BASIC program end
// ($00 $00) so that BASIC leaves the loaded bytes as they are, then data to
// fill all 200 blocks.
inline std::vector<uint8_t> ProgramFile() {
  std::vector<uint8_t> file(kFileBlocks * kBlockData);
  file[0] = kBasicStart & 0xFF;
  file[1] = kBasicStart >> 8;
  for (size_t i = 4; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  return file;
}

inline long BlockOffset(int track, int sector) { return (DiskImage::FirstBlock(track) + sector) * 256L; }

// A 35-track image with the program as "B": availability map, one
// directory block, and the file's blocks one after the other from track 1
// on, around the directory track.
inline std::vector<uint8_t> MakeImage(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> image(kImageSize, 0);
  uint8_t* bam = &image[BlockOffset(kDirectoryTrack, 0)];
  bam[0] = kDirectoryTrack;
  bam[1] = 1;
  bam[2] = 0x41;
  DosFileSystem::InitBamEntries(bam);
  std::memset(bam + 0x90, 0xA0, 0x1B);
  std::memcpy(bam + 0x90, "BENCH", 5);
  std::memcpy(bam + 0xA2, "01", 2);
  std::memcpy(bam + 0xA5, "2A", 2);
  auto allocate = [bam](int track, int sector) {
    bam[4 * track + 1 + sector / 8] &= static_cast<uint8_t>(~(1 << (sector & 7)));
    --bam[4 * track];
  };
  allocate(kDirectoryTrack, 0);
  allocate(kDirectoryTrack, 1);

  std::vector<std::pair<int, int>> blocks;
  for (int track = 1; static_cast<int>(blocks.size()) < kFileBlocks; ++track) {
    if (track == kDirectoryTrack) continue;
    for (int sector = 0; sector < DiskImage::SectorsPerTrack(track); ++sector) {
      if (static_cast<int>(blocks.size()) < kFileBlocks) blocks.emplace_back(track, sector);
    }
  }
  for (int i = 0; i < kFileBlocks; ++i) {
    const auto [track, sector] = blocks[i];
    allocate(track, sector);
    uint8_t* block = &image[BlockOffset(track, sector)];
    const size_t start = static_cast<size_t>(i) * kBlockData;
    const size_t length = std::min<size_t>(kBlockData, file.size() - start);
    std::memcpy(block + 2, &file[start], length);
    if (i + 1 < kFileBlocks) {
      block[0] = static_cast<uint8_t>(blocks[i + 1].first);
      block[1] = static_cast<uint8_t>(blocks[i + 1].second);
    } else {
      block[0] = 0;
      block[1] = static_cast<uint8_t>(length + 1);
    }
  }

  uint8_t* directory = &image[BlockOffset(kDirectoryTrack, 1)];
  directory[1] = 0xFF;
  directory[2] = 0x82;  // closed PRG
  directory[3] = static_cast<uint8_t>(blocks[0].first);
  directory[4] = static_cast<uint8_t>(blocks[0].second);
  std::memset(directory + 5, 0xA0, 16);
  directory[5] = 'B';
  directory[30] = kFileBlocks;
  return image;
}

// Writes the image to `path`; false when it cannot.
inline bool WriteImage(const std::string& path, const std::vector<uint8_t>& file) {
  const std::vector<uint8_t> image = MakeImage(file);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace kolvo::bench
