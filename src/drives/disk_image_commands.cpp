// The block, memory and disk commands of the D64 image drive.
#include <cstring>

#include "drives/disk_image_drive.h"
#include "drives/serial_bus.h"

namespace kolvo {

namespace {

constexpr int kBamTracks = DosFileSystem::kBamTracks;
constexpr int kDriveRomSize = 0x4000;

}  // namespace

bool DiskImageDrive::IsBufferChannel(int channel) const {
  return channel >= 0 && channel <= 15 && channels[channel].mode == ChannelDirect;
}

void DiskImageDrive::BlockRead(int channel, int track, int sector, bool userForm) {
  if (!IsBufferChannel(channel)) {
    SetError(ErrorNoChannel, 0, 0);
    return;
  }
  Channel& c = channels[channel];
  if (!fileSystem.ReadSector(track, sector, c.buffer)) return;
  if (userForm) {
    c.count = 256;
    c.position = 0;
  } else {
    c.count = c.buffer[0];
    c.position = 1;
  }
}

void DiskImageDrive::BlockWrite(int channel, int track, int sector, bool userForm) {
  if (WriteProtected()) {
    SetError(ErrorWriteProtect, 0, 0);
    return;
  }
  if (!IsBufferChannel(channel)) {
    SetError(ErrorNoChannel, 0, 0);
    return;
  }
  Channel& c = channels[channel];
  if (userForm) {
    fileSystem.WriteSector(track, sector, c.buffer);
    return;
  }
  c.buffer[0] = static_cast<uint8_t>(c.count == 0 ? 1 : c.count - 1);
  if (fileSystem.WriteSector(track, sector, c.buffer)) {
    c.count = 1;
    c.position = 1;
  }
}

// The 1541 keeps the buffer pointer in one byte, so a larger position wraps
// into the buffer instead of pointing past it.
void DiskImageDrive::BufferPointer(int channel, int position) {
  if (!IsBufferChannel(channel)) {
    SetError(ErrorNoChannel, 0, 0);
    return;
  }
  Channel& c = channels[channel];
  c.position = position & 0xFF;
  c.count = 256 - c.position;
}

void DiskImageDrive::BlockAllocate(int track, int sector) {
  const int result = fileSystem.AllocateBlock(track, sector);
  if (result == ErrorOk) return;
  if (result == ErrorIllegalTrackSector) {
    SetError(ErrorIllegalTrackSector, track, sector);
    return;
  }
  // Block in use: name the next free one so the program can try that.
  int s = sector + 1;
  for (int t = track; t <= kBamTracks; ++t, s = 0) {
    for (; s < DiskImage::SectorsPerTrack(t); ++s) {
      if (fileSystem.BlockIsFree(t, s)) {
        SetError(ErrorNoBlock, t, s);
        return;
      }
    }
  }
  SetError(ErrorNoBlock, 0, 0);
}

void DiskImageDrive::BlockFree(int track, int sector) {
  if (fileSystem.FreeBlock(track, sector) == ErrorIllegalTrackSector) SetError(ErrorIllegalTrackSector, track, sector);
}

// The reply becomes a copy of drive memory. The 2 KB of RAM repeat every
// 2 KB up to $0FFF, as in the drive, so a count running past $07FF goes on
// at $0000 of the same memory; past $FFFF the ROM likewise starts over.
// Neither ever reads outside its memory.
void DiskImageDrive::MemoryRead(uint16_t address, int length) {
  if (length < 0) length = 0;
  if (length > 255) length = 255;
  const uint8_t* rom = bus.DriveRom();
  for (int i = 0; i < length; ++i) {
    uint8_t value = 0;
    if (address >= 0x0300 && address <= 0x0FFF) {
      value = ram[(address + i) & (kRamSize - 1)];
    } else if (address >= 0xC000 && rom != nullptr) {
      value = rom[(address - 0xC000 + i) & (kDriveRomSize - 1)];
    }
    errorBuffer[i] = value;
  }
  errorPointer = 0;
  errorLength = length;
}

void DiskImageDrive::MemoryWrite(uint16_t address, int length, const uint8_t* bytes, int available) {
  for (int i = 0; i < length && i < available; ++i) {
    const uint16_t target = static_cast<uint16_t>(address + i);
    if (target >= 0x0300 && target <= 0x0FFF) {
      ram[target & (kRamSize - 1)] = bytes[i];
    } else if (target < 0xC000) {
      return;
    }
  }
}

void DiskImageDrive::NewDisk(const uint8_t* name, int length, const uint8_t* id, int idLength) {
  if (WriteProtected()) {
    SetError(ErrorWriteProtect, 0, 0);
    return;
  }
  uint8_t* bam = fileSystem.bam;
  uint8_t newId[2];
  const bool full = id != nullptr;
  if (full) {
    CloseAllChannels();
    std::memset(bam, 0, 256);
    // Only the bytes actually sent count; a missing one reads as zero.
    const uint8_t first = idLength > 0 ? id[0] : 0;
    const uint8_t second = idLength > 1 ? id[1] : 0;
    newId[0] = first == 0 ? ' ' : first;
    newId[1] = (first == 0 || second == 0) ? ' ' : second;
  } else {
    newId[0] = bam[0xA2];
    newId[1] = bam[0xA3];
  }
  fileSystem.FormatImage(full, newId, name, length);
  fileSystem.LoadBam();
}

void DiskImageDrive::ScratchFiles(const uint8_t* patterns, int length) {
  if (WriteProtected()) {
    SetError(ErrorWriteProtect, 0, 0);
    return;
  }
  int scratched = 0;
  for (int start = 0; length > 0 && start <= length;) {
    int end = start;
    while (end < length && patterns[end] != ',') ++end;
    const uint8_t* pattern = patterns + start;
    const int patternLength = end - start;
    int track = 0, sector = 0, entryNumber = 0;
    bool found = fileSystem.FindFile(pattern, patternLength, track, sector, entryNumber, true);
    while (found) {
      uint8_t* entry = fileSystem.dirBuffer + 32 * entryNumber;
      if ((entry[2] & 0x40) == 0) {
        const int firstTrack = entry[3], firstSector = entry[4];
        const int sideTrack = entry[21], sideSector = entry[22];
        // FreeChain reads into its own buffer; the directory block stays.
        fileSystem.FreeChain(firstTrack, firstSector);
        fileSystem.FreeChain(sideTrack, sideSector);
        entry[2] = 0;
        fileSystem.WriteSector(track, sector, fileSystem.dirBuffer);
        ++scratched;
      }
      found = fileSystem.FindFile(pattern, patternLength, track, sector, entryNumber, false);
    }
    start = end + 1;
  }
  SetError(ErrorFilesScratched, scratched, 0);
}

void DiskImageDrive::RenameFile(const uint8_t* newName, int newLength, const uint8_t* oldName, int oldLength) {
  int track = 0, sector = 0, entryNumber = 0;
  if (fileSystem.FindFile(newName, newLength, track, sector, entryNumber, true)) {
    SetError(ErrorFileExists, 0, 0);
    return;
  }
  if (!fileSystem.FindFile(oldName, oldLength, track, sector, entryNumber, true)) {
    SetError(ErrorFileNotFound, 0, 0);
    return;
  }
  if (WriteProtected()) {
    SetError(ErrorWriteProtect, 0, 0);
    return;
  }
  uint8_t* entry = fileSystem.dirBuffer + 32 * entryNumber;
  std::memset(entry + 5, 0xA0, 16);
  std::memcpy(entry + 5, newName, newLength < 16 ? newLength : 16);
  fileSystem.WriteSector(track, sector, fileSystem.dirBuffer);
}

void DiskImageDrive::CopyFiles(const uint8_t* newName, int newLength, const uint8_t* sources, int sourcesLength) {
  int track = 0, sector = 0, entryNumber = 0;
  if (fileSystem.FindFile(newName, newLength, track, sector, entryNumber, true)) {
    SetError(ErrorFileExists, 0, 0);
    return;
  }
  bool first = true;
  for (int start = 0; start <= sourcesLength;) {
    int end = start;
    while (end < sourcesLength && sources[end] != ',') ++end;
    if (!fileSystem.FindFile(sources + start, end - start, track, sector, entryNumber, true)) {
      SetError(ErrorFileNotFound, 0, 0);
      break;
    }
    const uint8_t* entry = fileSystem.dirBuffer + 32 * entryNumber;
    const int fileTrack = entry[3], fileSector = entry[4];
    if (first) {
      CreateFile(kCopyTarget, newName, newLength < 16 ? newLength : 16, entry[2] & 7, false);
      if (channels[kCopyTarget].mode == ChannelFree) return;
      first = false;
    }
    OpenForReading(kCopySource, fileTrack, fileSector);
    if (channels[kCopySource].mode == ChannelFree) break;
    uint8_t status;
    do {
      uint8_t byte = 0;
      status = Read(kCopySource, byte);
      Write(kCopyTarget, byte, false);
    } while (status == StatusOk);
    Close(kCopySource);
    // A source that broke off ends with the error in the reply.
    if (status != StatusEndOfFile || currentError != ErrorOk) break;
    start = end + 1;
  }
  // Whatever was copied so far becomes the new file.
  Close(kCopyTarget);
}

void DiskImageDrive::InitializeDisk() {
  CloseAllChannels();
  fileSystem.FlushBam();
  fileSystem.LoadBam();
}

// Files still being written are closed first, so that their blocks are in
// the chains that validate follows rather than taken for lost.
void DiskImageDrive::ValidateDisk() {
  CloseAllChannels();
  fileSystem.Validate();
}

}  // namespace kolvo
