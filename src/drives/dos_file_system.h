#pragma once

#include <cstdint>

#include "drives/disk_image.h"

namespace kolvo {

class EmulatedDrive;

// The 1541 DOS's file system on a disk image: the block availability map
// (BAM, its copy in drive memory), the directory on track 18, block chains
// and the allocation of blocks to files and directory blocks. Failures are
// left as the drive's reply, the way the DOS reports them.
class DosFileSystem {
 public:
  // Only tracks 1-35 have map entries; 36-40 are never allocated.
  static constexpr int kBamTracks = 35;
  static constexpr int kDirectoryTrack = DiskImage::kDirectoryTrack;
  // A directory has at most 18 blocks besides the availability map.
  static constexpr int kMaxDirectoryBlocks = 18;
  static constexpr int kDataInterleave = 10;
  static constexpr int kDirectoryInterleave = 3;

  // `bamCopy` is the 256 bytes of drive memory that hold the map.
  DosFileSystem(DiskImage& image, uint8_t* bamCopy, EmulatedDrive& drive);
  DosFileSystem(const DosFileSystem&) = delete;
  DosFileSystem& operator=(const DosFileSystem&) = delete;

  // A block of the image; a failure is reported with its track and sector.
  bool ReadSector(int track, int sector, uint8_t* buffer);
  bool WriteSector(int track, int sector, const uint8_t* buffer);

  // The availability map.
  void LoadBam();
  // Writes the copy back when it differs from the image; a failure is
  // reported, or with WriteBam only returned.
  bool FlushBam();
  int WriteBam();
  bool BlockIsFree(int track, int sector) const;
  int AllocateBlock(int track, int sector);
  int FreeBlock(int track, int sector);
  bool AllocateNextBlock(int& track, int& sector, int interleave);
  bool AllocateChain(int track, int sector);
  bool FreeChain(int track, int sector);
  // The "BLOCKS FREE." count: tracks 1-35 without the directory track.
  int BlocksFree() const;
  static void InitBamEntries(uint8_t* bam);

  // The directory. A search leaves the block of the entry found in
  // `dirBuffer`; a next search goes on after it.
  bool FindFile(const uint8_t* pattern, int length, int& dirTrack, int& dirSector, int& dirEntry, bool first);
  bool FindFreeDirectoryEntry(int& dirTrack, int& dirSector, int& dirEntry);

  bool FormatImage(bool full, const uint8_t id[2], const uint8_t* name, int length);
  // False, with the error in the reply, when a chain breaks off.
  bool Validate();

  uint8_t* const bam;
  bool bamDirty = false;
  uint8_t dirBuffer[256] = {};

 private:
  template <class Operation>
  bool WalkChain(int track, int sector, Operation operation);

  DiskImage& image;
  EmulatedDrive& drive;
  // Where a directory search stands between a first and a next search.
  DirectoryWalker search;
  int searchEntry = 7;
};

}  // namespace kolvo
