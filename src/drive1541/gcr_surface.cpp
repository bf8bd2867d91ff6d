/*
 * Keeps a disk image file and its encoded form in step for the emulated drive. Mounting checks the
 * file, takes the disk ID from track 18 and encodes every sector into a buffer with one equal slot
 * per track. The head is an index into that buffer, bounded by the current track's recorded bytes.
 * Write and format jobs take their parameters from drive RAM, change the file first and then
 * encode again from it, so the buffer follows the file.
 */
#include "drive1541/gcr_surface.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "drive1541/gcr.h"
#include "machine/diagnostics.h"
#include "settings/settings.h"

namespace kolvo {

namespace {
constexpr uint8_t kX64Signature[4] = {0x43, 0x15, 0x41, 0x64};
constexpr int kBamTrack = 18;
constexpr int kDiskIdOffset = 0xA2;

// Drive RAM cells of the DOS's write and format jobs.
constexpr int kJobTrack = 0x18;
constexpr int kJobSector = 0x19;
constexpr int kJobBuffer = 0x30;
constexpr int kFormatTrack = 0x51;
constexpr int kDriveNumber = 0x3D;
constexpr int kFormatId = 0x12;
// The last buffer that lies wholly inside the 2 KB of drive RAM.
constexpr int kLastBufferAddress = 0x0700;
}  // namespace

int GcrSurface::SectorsPerTrack(int track) {
  if (track < 1 || track > kTracks) return 0;
  if (track <= 17) return 21;
  if (track <= 24) return 19;
  if (track <= 30) return 18;
  return 17;
}

// The constants are the sectors before each zone: 17 * 21 = 357, then 7 * 19 more is 490, and 6 *
// 18 more is 598. There is no upper limit, because ImageBytes asks for the track after the last:
// 36 gives 683 sectors, or 174848 bytes.
int GcrSurface::FirstSector(int track) {
  if (track <= 17) return (track - 1) * 21;
  if (track <= 24) return 357 + (track - 18) * 19;
  if (track <= 30) return 490 + (track - 25) * 18;
  return 598 + (track - 31) * 17;
}

GcrSurface::GcrSurface(uint8_t* ram) : driveRam(ram), gcrBuffer(std::make_unique<uint8_t[]>(kBufferSize)) {
  std::memset(gcrBuffer.get(), gcr::kGap, kBufferSize);
  SelectTrack();
  if (CurrentSettings.Emul1541Proc) OpenImage(CurrentSettings.DrivePath8);
}

GcrSurface::~GcrSurface() { CloseImage(); }

void GcrSurface::ApplySettings(const Settings& next) {
  if (!next.Emul1541Proc) {
    CloseImage();
    return;
  }
  if (CurrentSettings.Emul1541Proc) {
    // With the same path the open file, the buffer and the head are left alone.
    if (std::strncmp(next.DrivePath8, CurrentSettings.DrivePath8, Settings::kPathSize) == 0) return;
    CloseImage();
    OpenImage(next.DrivePath8);
    diskChanged = true;
    return;
  }
  OpenImage(next.DrivePath8);
}

void GcrSurface::CloseImage() {
  if (imageFile >= 0) ::close(imageFile);
  imageFile = -1;
  // With no tracks, both the write and format jobs return before touching the buffer.
  imageTracks = 0;
}

bool GcrSurface::OpenImage(const std::string& path) {
  CloseImage();
  std::memset(gcrBuffer.get(), gcr::kGap, kBufferSize);
  mountProblem.clear();
  if (path.empty()) {
    mountProblem = "no disk image";
    return false;
  }
  writeProtected = false;
  int file = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  // Only a refusal of write access leads to a second, read-only try; a missing file, for example,
  // fails at once.
  if (file < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    writeProtected = true;
    file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (file < 0) {
    mountProblem = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
    mountProblem = path + ": not a disk image file";
    ::close(file);
    return false;
  }
  uint8_t signature[4] = {};
  const bool x64 = ::pread(file, signature, 4, 0) == 4 && std::memcmp(signature, kX64Signature, 4) == 0;
  const long offset = x64 ? kX64HeaderSize : 0;
  // Every sector of tracks 1-35 must be in the file; a file long enough for
  // 40 or 42 tracks holds them. Error bytes after the sectors are not read.
  const long sectorBytes = info.st_size - offset;
  if (sectorBytes < ImageBytes(35)) {
    mountProblem = path + ": too short for a disk image (" + std::to_string(info.st_size) + " bytes, " +
                   std::to_string(offset + ImageBytes(35)) + " needed)";
    ::close(file);
    return false;
  }
  // ReadImageSector depends on these three, so they are set before the BAM is read.
  imageFile = file;
  imageOffset = offset;
  imageTracks = sectorBytes >= ImageBytes(42) ? 42 : sectorBytes >= ImageBytes(40) ? 40 : 35;

  uint8_t bam[256];
  // The ID has to be known before the loop below, since every sector header carries it.
  if (ReadImageSector(kBamTrack, 0, bam)) {
    diskId[0] = bam[kDiskIdOffset];
    diskId[1] = bam[kDiskIdOffset + 1];
  }
  for (int track = 1; track <= imageTracks; ++track) {
    for (int sector = 0; sector < SectorsPerTrack(track); ++sector) EncodeFromImage(track, sector);
  }
  return true;
}

bool GcrSurface::ReadImageSector(int track, int sector, uint8_t* data) const {
  // Track 0 is refused too: it has no sectors, so any sector number is too high.
  if (imageFile < 0 || track > imageTracks || sector < 0 || sector >= SectorsPerTrack(track)) return false;
  // Track 18, sector 0 lies at 357 * 256 = 91392, or 91456 behind a 64-byte header.
  const off_t position = imageOffset + static_cast<off_t>(FirstSector(track) + sector) * 256;
  return ::pread(imageFile, data, 256, position) == 256;
}

bool GcrSurface::WriteImageSector(int track, int sector, const uint8_t* data) const {
  if (imageFile < 0 || writeProtected || track > imageTracks || sector < 0 || sector >= SectorsPerTrack(track)) {
    return false;
  }
  const off_t position = imageOffset + static_cast<off_t>(FirstSector(track) + sector) * 256;
  return ::pwrite(imageFile, data, 256, position) == 256;
}

void GcrSurface::EncodeFromImage(int track, int sector) {
  // Slots are as long as the longest track, so track 18, sector 1 starts at 17 * 7434 + 354 =
  // 126732.
  uint8_t* out = gcrBuffer.get() + (track - 1) * kTrackSize + sector * gcr::kSectorSize;
  uint8_t data[256];
  if (!ReadImageSector(track, sector, data)) {
    std::memset(out, gcr::kGap, gcr::kSectorSize);
    return;
  }
  gcr::EncodeSector(data, track, sector, diskId[0], diskId[1], out);
}

void GcrSurface::SelectTrack() {
  // An odd half-track reads the whole track below it: 36 and 37 both give track 18.
  const int track = halfTrack / 2;
  trackStart = static_cast<uint32_t>((track - 1) * kTrackSize);
  // Shorter tracks end before their slot does. Track 18 runs from 126378 up to 133104, and
  // AdvanceHead wraps there, so the unused rest never comes under the head.
  trackEnd = trackStart + static_cast<uint32_t>(SectorsPerTrack(track) * gcr::kSectorSize);
  head = trackStart;
}

void GcrSurface::StepHeadOut() {
  if (halfTrack <= kMinHalfTrack) return;
  --halfTrack;
  SelectTrack();
  Diagnostic("Head move %d\n", halfTrack);
}

void GcrSurface::StepHeadIn() {
  if (halfTrack >= kMaxHalfTrack) return;
  ++halfTrack;
  SelectTrack();
  Diagnostic("Head move %d\n", halfTrack);
}

void GcrSurface::WriteSector() {
  const int address = driveRam[kJobBuffer] | driveRam[kJobBuffer + 1] << 8;
  // The job copies 256 bytes from this address, so a higher one would run past the end of drive
  // RAM.
  if (address > kLastBufferAddress) return;
  const int track = driveRam[kJobTrack];
  const int sector = driveRam[kJobSector];
  // Track 0 is caught by the sector test, as it has no sectors.
  if (track > imageTracks || sector >= SectorsPerTrack(track)) return;
  WriteImageSector(track, sector, driveRam + address);
  // What the file holds now, so that a write that failed shows the old data.
  EncodeFromImage(track, sector);
}

void GcrSurface::FormatTrack() {
  const int track = driveRam[kFormatTrack];
  if (track > imageTracks || SectorsPerTrack(track) == 0) return;
  const int drive = driveRam[kDriveNumber];
  // The new ID is taken before the loop so that the headers encoded there carry it.
  diskId[0] = driveRam[kFormatId + drive];
  diskId[1] = driveRam[kFormatId + 1 + drive];
  uint8_t block[256];
  // Every formatted sector holds $4B followed by 255 bytes of $01.
  block[0] = 0x4B;
  std::memset(block + 1, 0x01, 255);
  for (int sector = 0; sector < SectorsPerTrack(track); ++sector) {
    WriteImageSector(track, sector, block);
    EncodeFromImage(track, sector);
  }
}

GcrSurfaceState GcrSurface::GetState() const {
  GcrSurfaceState state;
  state.halfTrack = halfTrack;
  state.headOffset = static_cast<int32_t>(head);
  state.writeProtected = writeProtected;
  state.diskChanged = diskChanged;
  return state;
}

bool GcrSurface::SetState(const GcrSurfaceState& state) {
  bool valid = true;
  halfTrack = state.halfTrack;
  // The half-track is brought into 2-84 before SelectTrack derives the buffer bounds from it.
  if (halfTrack < kMinHalfTrack || halfTrack > kMaxHalfTrack) {
    halfTrack = halfTrack < kMinHalfTrack ? kMinHalfTrack : kMaxHalfTrack;
    valid = false;
  }
  SelectTrack();
  // SelectTrack has already put the head at the track's start, so a rejected offset leaves it
  // there.
  if (state.headOffset >= static_cast<int32_t>(trackStart) && state.headOffset < static_cast<int32_t>(trackEnd)) {
    head = static_cast<uint32_t>(state.headOffset);
  } else {
    valid = false;
  }
  // A file that cannot be written stays protected whatever the record says.
  const bool fileReadOnly = imageFile >= 0 && (::fcntl(imageFile, F_GETFL) & O_ACCMODE) == O_RDONLY;
  // The record can protect a writable file, but cannot lift the protection of one opened
  // read-only.
  writeProtected = state.writeProtected || fileReadOnly;
  diskChanged = state.diskChanged;
  return valid;
}

}  // namespace kolvo
