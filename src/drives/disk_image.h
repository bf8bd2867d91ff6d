#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "drives/dos_error.h"

namespace kolvo {

enum ImageKind : int { PlainD64 = 0, ImageX64 = 1 };

struct ImageInfo {
  static constexpr int kMaxBlocks = 768;
  ImageKind kind = PlainD64;
  int headerSize = 0;
  int numTracks = 35;
  uint8_t errorInfo[kMaxBlocks] = {};  // one per block; 1 means no error
  bool hasErrorInfo = false;
};

// A D64 or X64 disk image file: the 1541's 256-byte blocks in track order
// behind an optional header, with an optional error byte per block. The file
// is only ever changed in place, one whole block at a time; it is never
// grown, truncated or rewritten whole.
//
// Both drives build on it: the DOS-level drive reads and writes blocks as
// its file system needs them; the processor-level drive encodes every block
// at mount and writes sectors back in place.
class DiskImage {
 public:
  static constexpr int kBlockSize = 256;
  static constexpr int kMaxTracks = 40;
  static constexpr int kMaxBlocks = ImageInfo::kMaxBlocks;
  static constexpr int kDirectoryTrack = 18;
  static constexpr int kX64HeaderSize = 64;

  // The 1541's four zones: 21 sectors on tracks 1-17, 19 on 18-24, 18 on
  // 25-30 and 17 on 31-40; 0 outside 1-40.
  static int SectorsPerTrack(int track);
  // Blocks before the track's first sector (track 18 starts at 357, 36 at 683).
  static int FirstBlock(int track);
  // Blocks of an image with this many tracks: 683 for 35, 768 for 40.
  static int BlocksFor(int tracks) { return FirstBlock(tracks + 1); }
  // The message the 1541 gives when reading a block with this error byte.
  static int ErrorForErrorByte(uint8_t errorByte);
  // Worth opening as an image: a D64 size, or the X64 signature in the
  // first bytes. Opening still checks the whole file.
  static bool LooksLikeImage(const uint8_t* header, size_t headerLength, long size);

  enum class Access { ReadWrite, ReadOnly };

  DiskImage() = default;
  ~DiskImage();
  DiskImage(const DiskImage&) = delete;
  DiskImage& operator=(const DiskImage&) = delete;

  // Opens and checks an image. ReadWrite falls back to reading only when the
  // file cannot be written (WriteProtected then tells). False, with the
  // problem in `error` (for a message that names the file), for anything
  // that is not a whole image.
  bool Open(const std::string& path, Access access, std::string& error);
  void Close();
  bool IsOpen() const { return fd >= 0; }

  const ImageInfo& Info() const { return info; }
  int NumTracks() const { return info.numTracks; }
  int TotalBlocks() const { return BlocksFor(info.numTracks); }
  bool WriteProtected() const { return writeProtected; }
  const std::string& Path() const { return path; }
  // Whether `device` and `inode` (as stat gives them) are this image's file.
  bool IsFile(dev_t device, ino_t inode) const { return IsOpen() && device == fileDevice && inode == fileInode; }

  // Track 1 to NumTracks and a sector of that track.
  bool ValidBlock(int track, int sector) const;
  // ErrorOk; ErrorIllegalTrackSector outside the image, ErrorDriveNotReady
  // without a file, ErrorRead22 when the file cannot give the whole block,
  // or the error of the block's error byte (the data is in `buffer` then
  // all the same).
  int ReadSector(int track, int sector, uint8_t* buffer);
  // Writes the block in place: ErrorOk, ErrorIllegalTrackSector,
  // ErrorDriveNotReady, or ErrorWrite25 when the file takes less than all of it.
  int WriteSector(int track, int sector, const uint8_t* buffer);
  // 1 (no error) for an image without error bytes or a block outside it.
  uint8_t ErrorByte(int track, int sector) const;
  // Every error byte back to 1, in the file as well when it carries them.
  bool ClearErrorBytes();

 private:
  bool Parse(long size, std::string& problem);

  int fd = -1;
  ImageInfo info;
  bool writeProtected = false;
  std::string path;
  dev_t fileDevice = 0;
  ino_t fileInode = 0;
  long fileSize = 0;
};

// Follows the directory's chain of blocks from 18/1, reading each block into
// the caller's buffer. The walk ends after the last block (link track 0), at
// a block that cannot be read or lies off the disk (Error tells which), or
// after `maxBlocks` blocks, so that a chain looping back on itself ends too;
// optionally it ends as soon as a block comes round again.
class DirectoryWalker {
 public:
  enum class Repeats { Follow, Stop };

  DirectoryWalker(DiskImage& image, int maxBlocks, Repeats repeats = Repeats::Follow);
  void Restart();
  // Reads the next block into `block` (256 bytes); false when the walk has ended.
  bool Next(uint8_t* block);
  // The block Next read last, or failed to read.
  int Track() const { return track; }
  int Sector() const { return sector; }
  int Blocks() const { return blocks; }
  // ErrorOk unless the walk ended at a block it could not read.
  int Error() const { return error; }
  // The walk ended at the chain's last block (rather than at the bound, a
  // repeat or an error).
  bool ReachedEnd() const { return reachedEnd; }

 private:
  DiskImage& image;
  int maxBlocks;
  Repeats repeats;
  int track = 0;
  int sector = 0;
  int nextTrack = 0;
  int nextSector = 0;
  int blocks = 0;
  int error = ErrorOk;
  bool ended = false;
  bool reachedEnd = false;
  uint8_t visited[ImageInfo::kMaxBlocks / 8] = {};
};

}  // namespace kolvo
