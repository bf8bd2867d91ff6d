/*
 * Maps track and sector numbers to byte offsets in an open D64 or X64 file and moves single
 * 256-byte blocks with positioned reads and writes. Open must succeed before blocks can be read or
 * written: it hands the descriptor to Parse, which settles the geometry and error bytes in `info`
 * that the later calls rely on. ReadSector and WriteSector report DOS error numbers rather than
 * system errors. DirectoryWalker sits on top of ReadSector and follows the link bytes at the start
 * of each directory block.
 */
#include "drives/disk_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kolvo {

namespace {

// 683 blocks of 256 bytes make 174848; one error byte per block adds 683 for 175531. With 40
// tracks it is 768 blocks, so 196608 and 197376.
constexpr long kD64Size = 174'848;
constexpr long kD64WithErrorsSize = 175'531;
constexpr long kD64FortyTracksSize = 196'608;
constexpr long kD64FortyTracksWithErrorsSize = 197'376;
constexpr uint8_t kX64Signature[6] = {0x43, 0x15, 0x41, 0x64, 0x01, 0x02};

// Error byte of a block (low four bits) to the message reported on reading.
constexpr int kErrorByteMessages[16] = {
    ErrorOk,     ErrorOk,      ErrorRead20,       ErrorRead21, ErrorRead22,  ErrorRead23,
    ErrorRead24, ErrorWrite25, ErrorWriteProtect, ErrorRead27, ErrorWrite28, ErrorDiskIdMismatch,
    ErrorOk,     ErrorOk,      ErrorOk,           ErrorDriveNotReady,
};

bool IsD64Size(long size) {
  return size == kD64Size || size == kD64WithErrorsSize || size == kD64FortyTracksSize ||
         size == kD64FortyTracksWithErrorsSize;
}

// Reads or writes all of `count` bytes at `offset`, going on after a
// partial transfer or an interrupted call.
template <class Transfer>
size_t TransferAll(Transfer transfer, size_t count, off_t offset) {
  size_t done = 0;
  while (done < count) {
    const ssize_t got = transfer(done, count - done, offset + static_cast<off_t>(done));
    // errno means something only after a negative result, so the sign is tested first.
    if (got < 0 && errno == EINTR) continue;
    // Zero means end of file on a read. The caller gets a short count and has to compare it with
    // what it asked for.
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

size_t ReadAt(int fd, uint8_t* bytes, size_t count, off_t offset) {
  return TransferAll([&](size_t at, size_t n, off_t where) { return pread(fd, bytes + at, n, where); }, count,
                     offset);
}

size_t WriteAt(int fd, const uint8_t* bytes, size_t count, off_t offset) {
  return TransferAll([&](size_t at, size_t n, off_t where) { return pwrite(fd, bytes + at, n, where); }, count,
                     offset);
}

}  // namespace

int DiskImage::SectorsPerTrack(int track) {
  if (track < 1 || track > kMaxTracks) return 0;
  if (track <= 17) return 21;
  if (track <= 24) return 19;
  if (track <= 30) return 18;
  return 17;
}

int DiskImage::FirstBlock(int track) {
  int block = 0;
  // Track 19, for example, starts at 17 * 21 + 19 = 376. Passing kMaxTracks + 1 gives the block
  // total, which BlocksFor depends on.
  for (int t = 1; t < track && t <= kMaxTracks; ++t) block += SectorsPerTrack(t);
  return block;
}

// The mask keeps the index within the 16 entries: 0x15 becomes 5 and gives ErrorRead23.
int DiskImage::ErrorForErrorByte(uint8_t errorByte) { return kErrorByteMessages[errorByte & 0x0F]; }

bool DiskImage::LooksLikeImage(const uint8_t* header, size_t headerLength, long size) {
  if (IsD64Size(size)) return true;
  return headerLength >= sizeof(kX64Signature) && std::memcmp(header, kX64Signature, sizeof(kX64Signature)) == 0;
}

DiskImage::~DiskImage() { Close(); }

// An image that was open before is closed even when the new one is refused; after a failure the
// object is closed.
bool DiskImage::Open(const std::string& imagePath, Access access, std::string& error) {
  Close();
  // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer.
  bool readOnly = access == Access::ReadOnly;
  int file = readOnly ? -1 : ::open(imagePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) {
    readOnly = true;
    file = ::open(imagePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  if (file < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(file);
    error = "not a file";
    return false;
  }
  // The flag was needed only for the open itself, so the descriptor goes back to blocking mode.
  fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK);
  // Parse reads through `fd`, so it is set before the check, and Close gives it up again if the
  // image is refused.
  fd = file;
  if (!Parse(static_cast<long>(status.st_size), error)) {
    Close();
    return false;
  }
  writeProtected = readOnly;
  path = imagePath;
  fileDevice = status.st_dev;
  fileInode = status.st_ino;
  return true;
}

// Works on a local copy, so `info` and `fileSize` change only once the whole image has been
// accepted.
bool DiskImage::Parse(long size, std::string& problem) {
  uint8_t header[kX64HeaderSize] = {};
  const size_t got = ReadAt(fd, header, sizeof(header), 0);

  ImageInfo parsed;
  std::memset(parsed.errorInfo, 1, sizeof(parsed.errorInfo));
  // The signature is tested before the size, since an X64 file needs no exact size, only enough
  // bytes for its tracks.
  if (got >= sizeof(kX64Signature) && std::memcmp(header, kX64Signature, sizeof(kX64Signature)) == 0) {
    parsed.kind = ImageX64;
    parsed.headerSize = kX64HeaderSize;
    parsed.numTracks = got > 7 ? header[7] : 0;
    if (parsed.numTracks < 35 || parsed.numTracks > kMaxTracks) {
      problem = "X64 image of " + std::to_string(parsed.numTracks) + " tracks (35 to 40 can be read)";
      return false;
    }
    // A short file would read as blank blocks and refuse writes to the
    // missing ones, leaving files half written: it is refused as a short
    // D64 is.
    const long needed = kX64HeaderSize + static_cast<long>(BlocksFor(parsed.numTracks)) * kBlockSize;
    // For 35 tracks this is 64 + 683 * 256 = 174912 bytes. A longer file is accepted.
    if (size < needed) {
      problem = "X64 image cut short: " + std::to_string(size) + " bytes where " +
                std::to_string(parsed.numTracks) + " tracks take " + std::to_string(needed);
      return false;
    }
  } else {
    if (!IsD64Size(size)) {
      problem = std::to_string(size) +
                " bytes is not the size of a D64 image (174848 or 196608 bytes, 175531 or 197376 with error bytes)";
      return false;
    }
    parsed.kind = PlainD64;
    parsed.headerSize = 0;
    parsed.numTracks = (size == kD64FortyTracksSize || size == kD64FortyTracksWithErrorsSize) ? 40 : 35;
    parsed.hasErrorInfo = size == kD64WithErrorsSize || size == kD64FortyTracksWithErrorsSize;
    if (parsed.hasErrorInfo) {
      const int blocks = BlocksFor(parsed.numTracks);
      // The error bytes follow the last block, at 683 * 256 = 174848 for 35 tracks.
      if (ReadAt(fd, parsed.errorInfo, blocks, static_cast<off_t>(blocks) * kBlockSize) !=
          static_cast<size_t>(blocks)) {
        problem = "cannot read the error bytes";
        return false;
      }
    }
  }
  info = parsed;
  fileSize = size;
  return true;
}

// `info` keeps the geometry of the last image, so ValidBlock still answers by it after closing.
void DiskImage::Close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  writeProtected = false;
  path.clear();
  fileDevice = 0;
  fileInode = 0;
  fileSize = 0;
}

bool DiskImage::ValidBlock(int track, int sector) const {
  return track >= 1 && track <= info.numTracks && sector >= 0 && sector < SectorsPerTrack(track);
}

int DiskImage::ReadSector(int track, int sector, uint8_t* buffer) {
  if (!ValidBlock(track, sector)) return ErrorIllegalTrackSector;
  if (!IsOpen()) return ErrorDriveNotReady;
  const int block = FirstBlock(track) + sector;
  const off_t offset = info.headerSize + static_cast<off_t>(block) * kBlockSize;
  const size_t got = ReadAt(fd, buffer, kBlockSize, offset);
  if (got < kBlockSize) {
    // The missing tail is zeroed so that the caller never sees old buffer contents as disk data.
    std::memset(buffer + got, 0, kBlockSize - got);
    return ErrorRead22;
  }
  return ErrorForErrorByte(info.errorInfo[block]);
}

int DiskImage::WriteSector(int track, int sector, const uint8_t* buffer) {
  if (!ValidBlock(track, sector)) return ErrorIllegalTrackSector;
  if (!IsOpen()) return ErrorDriveNotReady;
  if (writeProtected) return ErrorWrite25;
  const off_t offset = info.headerSize + static_cast<off_t>(FirstBlock(track) + sector) * kBlockSize;
  // A file cut short since it was opened is not grown back.
  if (offset + kBlockSize > fileSize) return ErrorWrite25;
  return WriteAt(fd, buffer, kBlockSize, offset) == kBlockSize ? ErrorOk : ErrorWrite25;
}

uint8_t DiskImage::ErrorByte(int track, int sector) const {
  if (!ValidBlock(track, sector)) return 1;
  return info.errorInfo[FirstBlock(track) + sector];
}

bool DiskImage::ClearErrorBytes() {
  // The copy in memory is reset first, so reads stop reporting these errors even if the file
  // cannot be changed.
  std::memset(info.errorInfo, 1, sizeof(info.errorInfo));
  if (!info.hasErrorInfo || !IsOpen()) return true;
  if (writeProtected) return false;
  const int blocks = TotalBlocks();
  // No header size is added, because Parse sets hasErrorInfo only for plain D64 images, which have
  // none.
  return WriteAt(fd, info.errorInfo, blocks, static_cast<off_t>(blocks) * kBlockSize) ==
         static_cast<size_t>(blocks);
}

// ---------------------------------------------------------------------------

DirectoryWalker::DirectoryWalker(DiskImage& disk, int limit, Repeats repeatRule)
    : image(disk), maxBlocks(limit), repeats(repeatRule) {
  Restart();
}

void DirectoryWalker::Restart() {
  track = sector = 0;
  nextTrack = DiskImage::kDirectoryTrack;
  nextSector = 1;
  blocks = 0;
  error = ErrorOk;
  ended = reachedEnd = false;
  std::memset(visited, 0, sizeof(visited));
}

bool DirectoryWalker::Next(uint8_t* block) {
  if (ended) return false;
  // Tested before the block limit, so a chain of exactly `maxBlocks` blocks still counts as having
  // reached its end. The end shows only on the call after the last block.
  if (nextTrack == 0) {
    ended = reachedEnd = true;
    return false;
  }
  if (blocks >= maxBlocks) {
    ended = true;
    return false;
  }
  // A link off the disk has no bit in `visited`; it is left for ReadSector to refuse, which
  // records the error.
  if (repeats == Repeats::Stop && image.ValidBlock(nextTrack, nextSector)) {
    const int number = DiskImage::FirstBlock(nextTrack) + nextSector;
    // One bit per block: 18/1 is block 358, so byte 44, bit 6.
    const uint8_t bit = static_cast<uint8_t>(1 << (number & 7));
    if (visited[number >> 3] & bit) {
      ended = true;
      return false;
    }
    visited[number >> 3] |= bit;
  }
  // Set before reading, so that Track and Sector name the failing block too.
  track = nextTrack;
  sector = nextSector;
  error = image.ReadSector(track, sector, block);
  // An error byte ends the walk as well, although the block's data is already in the buffer.
  if (error != ErrorOk) {
    ended = true;
    return false;
  }
  ++blocks;
  // The first two bytes of a block link to the next one; with track 0 the sector byte is not used.
  nextTrack = block[0];
  nextSector = block[1];
  return true;
}

}  // namespace kolvo
