#include "drives/disk_image_drive.h"

#include <cstring>

#include "drives/serial_bus.h"

namespace kolvo {

namespace {

constexpr int kMaxTrack = 40;
constexpr int kBamTracks = 35;
constexpr int kDirectoryTrack = 18;

constexpr long kD64Size = 174'848;
constexpr long kD64WithErrorsSize = 175'531;
constexpr long kD64FortyTracksSize = 196'608;
constexpr long kD64FortyTracksWithErrorsSize = 197'376;
constexpr uint8_t kX64Signature[6] = {0x43, 0x15, 0x41, 0x64, 0x01, 0x02};
constexpr int kX64HeaderSize = 64;

constexpr int kDataInterleave = 10;
constexpr int kDirectoryInterleave = 3;

// Error byte of a block (low four bits) to the message reported on reading.
constexpr int kErrorByteMessages[16] = {
    ErrorOk,      ErrorOk,      ErrorRead20,     ErrorRead21,         ErrorRead22, ErrorRead23,
    ErrorRead24,  ErrorWrite25, ErrorWriteProtect, ErrorRead27,       ErrorWrite28, ErrorDiskIdMismatch,
    ErrorOk,      ErrorOk,      ErrorOk,         ErrorDriveNotReady,
};

bool IsWildcard(const uint8_t* name, int length) {
  for (int i = 0; i < length; ++i) {
    if (name[i] == '*' || name[i] == '?') return true;
  }
  return false;
}

}  // namespace

int DiskImageDrive::SectorsPerTrack(int track) {
  if (track < 1 || track > kMaxTrack) return 0;
  if (track <= 17) return 21;
  if (track <= 24) return 19;
  if (track <= 30) return 18;
  return 17;
}

int DiskImageDrive::FirstBlock(int track) {
  int block = 0;
  for (int t = 1; t < track && t <= kMaxTrack; ++t) block += SectorsPerTrack(t);
  return block;
}

int DiskImageDrive::TotalBlocks() const { return FirstBlock(info.numTracks + 1); }

DiskImageDrive::DiskImageDrive(SerialBus& owner, const char* path) : EmulatedDrive(owner) {
  channels[kCommandChannel].mode = ChannelCommand;
  Reset();
  ready = OpenImage(path);
}

DiskImageDrive::~DiskImageDrive() {
  if (imageFile != nullptr) CloseImage();
}

// ---------------------------------------------------------------------------
// The image file

bool DiskImageDrive::OpenImage(const char* path) {
  if (imageFile != nullptr) CloseImage();
  writeProtected = false;
  imageFile = std::fopen(path, "r+b");
  if (imageFile == nullptr) {
    writeProtected = true;
    imageFile = std::fopen(path, "rb");
    if (imageFile == nullptr) return false;
  }
  // Every access is one whole block at its own offset: a stream buffer
  // would only be refilled and thrown away, and unbuffered writes reach the
  // file at once.
  std::setvbuf(imageFile, nullptr, _IONBF, 0);
  if (!ParseImage(imageFile)) {
    std::fclose(imageFile);
    imageFile = nullptr;
    return false;
  }
  ReadSector(kDirectoryTrack, 0, bam);
  bamDirty = false;
  return true;
}

bool DiskImageDrive::ParseImage(std::FILE* file) {
  uint8_t header[kX64HeaderSize] = {};
  if (std::fseek(file, 0, SEEK_SET) != 0) return false;
  const size_t got = std::fread(header, 1, sizeof(header), file);
  if (std::fseek(file, 0, SEEK_END) != 0) return false;
  const long size = std::ftell(file);
  if (size < 0) return false;

  ImageInfo parsed;
  std::memset(parsed.errorInfo, 1, sizeof(parsed.errorInfo));
  if (got >= sizeof(kX64Signature) && std::memcmp(header, kX64Signature, sizeof(kX64Signature)) == 0) {
    parsed.kind = ImageX64;
    parsed.headerSize = kX64HeaderSize;
    parsed.numTracks = got > 7 ? header[7] : 0;
    if (parsed.numTracks < 35 || parsed.numTracks > kMaxTrack) return false;
  } else {
    if (size != kD64Size && size != kD64WithErrorsSize && size != kD64FortyTracksSize &&
        size != kD64FortyTracksWithErrorsSize) {
      return false;
    }
    parsed.kind = PlainD64;
    parsed.headerSize = 0;
    parsed.numTracks = (size == kD64FortyTracksSize || size == kD64FortyTracksWithErrorsSize) ? 40 : 35;
    parsed.hasErrorInfo = size == kD64WithErrorsSize || size == kD64FortyTracksWithErrorsSize;
    if (parsed.hasErrorInfo) {
      const int blocks = FirstBlock(parsed.numTracks + 1);
      if (std::fseek(file, static_cast<long>(blocks) * 256, SEEK_SET) != 0) return false;
      if (std::fread(parsed.errorInfo, 1, blocks, file) != static_cast<size_t>(blocks)) return false;
    }
  }
  info = parsed;
  imageSize = size;
  return true;
}

void DiskImageDrive::CloseImage() {
  CloseAllChannels();
  if (bamDirty) {
    WriteSector(kDirectoryTrack, 0, bam);
    bamDirty = false;
  }
  if (imageFile != nullptr) std::fclose(imageFile);
  imageFile = nullptr;
}

bool DiskImageDrive::ReadSector(int track, int sector, uint8_t* buffer) {
  if (track < 1 || track > info.numTracks || sector < 0 || sector >= SectorsPerTrack(track)) {
    SetError(ErrorIllegalTrackSector, track, sector);
    return false;
  }
  if (imageFile == nullptr) {
    SetError(ErrorDriveNotReady, track, sector);
    return false;
  }
  const int block = FirstBlock(track) + sector;
  size_t got = 0;
  if (std::fseek(imageFile, info.headerSize + static_cast<long>(block) * 256, SEEK_SET) == 0) {
    got = std::fread(buffer, 1, 256, imageFile);
  }
  int error;
  if (got < 256) {
    std::memset(buffer + got, 0, 256 - got);
    error = ErrorRead22;
  } else {
    error = kErrorByteMessages[info.errorInfo[block] & 0x0F];
  }
  if (error != ErrorOk) {
    SetError(error, track, sector);
    return false;
  }
  return true;
}

bool DiskImageDrive::WriteSector(int track, int sector, const uint8_t* buffer) {
  if (track < 1 || track > info.numTracks || sector < 0 || sector >= SectorsPerTrack(track)) {
    SetError(ErrorIllegalTrackSector, track, sector);
    return false;
  }
  if (imageFile == nullptr) {
    SetError(ErrorDriveNotReady, track, sector);
    return false;
  }
  const long offset = info.headerSize + static_cast<long>(FirstBlock(track) + sector) * 256;
  size_t written = 0;
  // A block beyond the end of a short X64 file is refused rather than
  // growing the file: images are only ever changed in place.
  if (offset + 256 <= imageSize && std::fseek(imageFile, offset, SEEK_SET) == 0) {
    written = std::fwrite(buffer, 1, 256, imageFile);
  }
  if (written < 256) {
    SetError(ErrorWrite25, track, sector);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Availability map

bool DiskImageDrive::BlockIsFree(int track, int sector) const {
  if (track < 1 || track > kBamTracks || sector < 0 || sector >= SectorsPerTrack(track)) return false;
  return (bam[4 * track + 1 + sector / 8] & (1 << (sector & 7))) != 0;
}

int DiskImageDrive::AllocateBlock(int track, int sector) {
  if (track < 1 || track > kBamTracks || sector < 0 || sector >= SectorsPerTrack(track)) {
    return ErrorIllegalTrackSector;
  }
  uint8_t& bits = bam[4 * track + 1 + sector / 8];
  const uint8_t mask = static_cast<uint8_t>(1 << (sector & 7));
  if ((bits & mask) == 0) return ErrorNoBlock;
  bits &= static_cast<uint8_t>(~mask);
  --bam[4 * track];
  bamDirty = true;
  return ErrorOk;
}

int DiskImageDrive::FreeBlock(int track, int sector) {
  if (track < 1 || track > kBamTracks || sector < 0 || sector >= SectorsPerTrack(track)) {
    return ErrorIllegalTrackSector;
  }
  uint8_t& bits = bam[4 * track + 1 + sector / 8];
  const uint8_t mask = static_cast<uint8_t>(1 << (sector & 7));
  if ((bits & mask) != 0) return ErrorOk;
  bits |= mask;
  ++bam[4 * track];
  bamDirty = true;
  return ErrorOk;
}

bool DiskImageDrive::AllocateNextBlock(int& track, int& sector, int interleave) {
  bool wrapped = false;
  int t = track;
  for (;;) {
    // Tracks 36-40 have no map entry and are never allocated.
    if (t >= 1 && t <= kBamTracks && bam[4 * t] != 0) break;
    if (t == kDirectoryTrack) {
      track = sector = 0;
      SetError(ErrorDiskFull, 0, 0);
      return false;
    }
    if (t < kDirectoryTrack) {
      if (--t < 1) {
        if (wrapped) {
          track = sector = 0;
          SetError(ErrorDiskFull, 0, 0);
          return false;
        }
        t = kDirectoryTrack + 1;
        sector = 0;
        wrapped = true;
      }
    } else {
      if (++t > kBamTracks) {
        if (wrapped) {
          track = sector = 0;
          SetError(ErrorDiskFull, 0, 0);
          return false;
        }
        t = kDirectoryTrack - 1;
        sector = 0;
        wrapped = true;
      }
    }
  }

  const int sectors = SectorsPerTrack(t);
  int s = sector + interleave;
  if (s >= sectors) {
    s -= sectors;
    if (s != 0) --s;
  }
  // A sector carried over from a longer track can still lie past the end.
  if (s < 0 || s >= sectors) s = ((s % sectors) + sectors) % sectors;

  // From the interleaved sector to the end of the track, then from sector 0.
  for (int pass = 0; pass < 2; ++pass) {
    for (int candidate = pass == 0 ? s : 0; candidate < sectors; ++candidate) {
      if (BlockIsFree(t, candidate)) {
        AllocateBlock(t, candidate);
        track = t;
        sector = candidate;
        return true;
      }
    }
  }
  track = sector = 0;
  SetError(ErrorDirError, 0, 0);
  return false;
}

void DiskImageDrive::InitBamEntries(uint8_t* map) {
  for (int t = 1; t <= kBamTracks; ++t) {
    const int sectors = SectorsPerTrack(t);
    map[4 * t] = static_cast<uint8_t>(sectors);
    map[4 * t + 1] = 0xFF;
    map[4 * t + 2] = 0xFF;
    map[4 * t + 3] = static_cast<uint8_t>((1 << (sectors - 16)) - 1);
  }
}

// A chain that loops back on itself would be followed for ever, freeing (or
// allocating) the same blocks again; no chain is longer than the image, so
// the walk stops there. It also stops at the first block the operation
// refuses (the end link, or a block already taken).
template <class Operation>
bool DiskImageDrive::WalkChain(int track, int sector, Operation operation) {
  uint8_t block[256];
  for (int steps = 0; steps < TotalBlocks(); ++steps) {
    if (operation(track, sector) != ErrorOk) return true;
    if (!ReadSector(track, sector, block)) return false;
    track = block[0];
    sector = block[1];
  }
  return true;
}

bool DiskImageDrive::AllocateChain(int track, int sector) {
  return WalkChain(track, sector, [this](int t, int s) { return AllocateBlock(t, s); });
}

bool DiskImageDrive::FreeChain(int track, int sector) {
  return WalkChain(track, sector, [this](int t, int s) { return FreeBlock(t, s); });
}

// ---------------------------------------------------------------------------
// Directory

bool DiskImageDrive::FindFile(const uint8_t* pattern, int length, int& dirTrack, int& dirSector, int& dirEntry,
                              bool first) {
  if (first) {
    dirBuffer[0] = kDirectoryTrack;
    dirBuffer[1] = 1;
    searchEntry = 7;
    searchBlocks = 0;
  }
  for (;;) {
    if (++searchEntry > 7) {
      if (dirBuffer[0] == 0) return false;
      if (searchBlocks >= kMaxDirectoryBlocks) return false;
      ++searchBlocks;
      searchTrack = dirBuffer[0];
      searchSector = dirBuffer[1];
      if (!ReadSector(searchTrack, searchSector, dirBuffer)) {
        dirBuffer[0] = 0;  // a later next search ends at once
        return false;
      }
      searchEntry = 0;
    }
    const uint8_t* entry = dirBuffer + 32 * searchEntry;
    if (entry[2] != 0 && MatchPattern(pattern, length, entry + 5) && (entry[30] | entry[31]) != 0) {
      dirTrack = searchTrack;
      dirSector = searchSector;
      dirEntry = searchEntry;
      return true;
    }
  }
}

bool DiskImageDrive::FindFreeDirectoryEntry(int& dirTrack, int& dirSector, int& dirEntry) {
  int track = kDirectoryTrack;
  int sector = 1;
  for (int blocks = 1;; ++blocks) {
    if (!ReadSector(track, sector, dirBuffer)) return false;
    for (int entry = 0; entry < 8; ++entry) {
      if (dirBuffer[32 * entry + 2] == 0) {
        dirTrack = track;
        dirSector = sector;
        dirEntry = entry;
        return true;
      }
    }
    // Searches look at no more than this many blocks, so a longer (or
    // looping) directory cannot take another entry.
    if (blocks >= kMaxDirectoryBlocks) {
      SetError(ErrorDiskFull, 0, 0);
      return false;
    }
    if (dirBuffer[0] == 0) break;
    track = dirBuffer[0];
    sector = dirBuffer[1];
  }

  int newTrack = track;
  int newSector = sector;
  if (!AllocateNextBlock(newTrack, newSector, kDirectoryInterleave)) return false;
  dirBuffer[0] = static_cast<uint8_t>(newTrack);
  dirBuffer[1] = static_cast<uint8_t>(newSector);
  if (!WriteSector(track, sector, dirBuffer)) return false;
  std::memset(dirBuffer, 0, sizeof(dirBuffer));
  dirBuffer[1] = 0xFF;
  if (!WriteSector(newTrack, newSector, dirBuffer)) return false;
  dirTrack = newTrack;
  dirSector = newSector;
  dirEntry = 0;
  return true;
}

void DiskImageDrive::BuildListing(const uint8_t* pattern, int length) {
  if (length == 1 && pattern[0] == '0') {
    length = 0;
  } else {
    for (int i = 0; i < length; ++i) {
      if (pattern[i] == ':') {
        pattern += i + 1;
        length -= i + 1;
        break;
      }
    }
  }

  listing = std::make_unique<uint8_t[]>(kListingSize);
  Channel& channel = channels[0];
  channel.mode = ChannelDirectory;
  channel.buffer = listing.get();
  channel.position = 0;
  channel.count = 0;
  uint8_t* out = listing.get();
  int size = 0;

  static constexpr uint8_t kHeaderStart[8] = {0x01, 0x04, 0x01, 0x01, 0x00, 0x00, 0x12, '"'};
  std::memcpy(out, kHeaderStart, sizeof(kHeaderStart));
  size = sizeof(kHeaderStart);
  for (int i = 0x90; i <= 0xA6; ++i) out[size++] = bam[i] == 0xA0 ? ' ' : bam[i];
  out[8 + 0xA0 - 0x90] = '"';
  out[size++] = 0;

  uint8_t block[256];
  int track = kDirectoryTrack;
  int sector = 1;
  for (int blocks = 0; blocks < kMaxDirectoryBlocks + 1; ++blocks) {
    if (!ReadSector(track, sector, block)) return;  // the reply holds the error
    for (int e = 0; e < 8; ++e) {
      const uint8_t* entry = block + 32 * e;
      if (entry[2] == 0) continue;
      if (length > 0 && !MatchPattern(pattern, length, entry + 5)) continue;
      if (size + 64 > kListingSize) break;
      const int count = entry[30] | (entry[31] << 8);
      uint8_t* line = out + size;
      int i = 0;
      line[i++] = 0x01;
      line[i++] = 0x01;
      line[i++] = entry[30];
      line[i++] = entry[31];
      line[i++] = ' ';
      if (count < 10) {
        line[i++] = ' ';
        line[i++] = ' ';
      } else if (count < 100) {
        line[i++] = ' ';
      }
      line[i++] = '"';
      bool closed = false;
      for (int k = 0; k < 16; ++k) {
        uint8_t c = entry[5 + k];
        if (c == 0xA0) {
          c = closed ? ' ' : '"';
          closed = true;
        }
        line[i++] = c;
      }
      line[i++] = closed ? ' ' : '"';
      line[i++] = (entry[2] & 0x80) ? ' ' : '*';
      const int type = entry[2] & 7;
      line[i++] = static_cast<uint8_t>("DSPUREER"[type]);
      line[i++] = static_cast<uint8_t>("EERSELQG"[type]);
      line[i++] = static_cast<uint8_t>("LQGRL???"[type]);
      line[i++] = (entry[2] & 0x40) ? '<' : ' ';
      line[i++] = ' ';
      if (count >= 10) line[i++] = ' ';
      if (count >= 100) line[i++] = ' ';
      line[i++] = 0;
      size += i;
    }
    if (block[0] == 0) break;
    track = block[0];
    sector = block[1];
  }

  int free = 0;
  for (int t = 1; t <= kBamTracks; ++t) {
    if (t != kDirectoryTrack) free += bam[4 * t];
  }
  static constexpr char kFooterText[] = "BLOCKS FREE.             ";
  out[size++] = 0x01;
  out[size++] = 0x01;
  out[size++] = static_cast<uint8_t>(free & 0xFF);
  out[size++] = static_cast<uint8_t>(free >> 8);
  std::memcpy(out + size, kFooterText, sizeof(kFooterText) - 1);
  size += sizeof(kFooterText) - 1;
  out[size++] = 0;
  out[size++] = 0;
  out[size++] = 0;
  channel.count = size;
}

// ---------------------------------------------------------------------------
// Channels and buffers

int DiskImageDrive::AllocateBuffer() {
  for (int n = kBuffers - 1; n >= 0; --n) {
    if (bufferFree[n]) {
      bufferFree[n] = false;
      return n;
    }
  }
  return -1;
}

void DiskImageDrive::ReleaseBuffer(Channel& channel) {
  if (channel.bufferNumber >= 0 && channel.bufferNumber < kBuffers) bufferFree[channel.bufferNumber] = true;
  channel.bufferNumber = -1;
  channel.buffer = nullptr;
  channel.mode = ChannelFree;
  channel.writing = false;
  channel.position = channel.count = 0;
}

void DiskImageDrive::CloseAllChannels() {
  for (int c = 0; c < kChannels; ++c) {
    if (c != kCommandChannel) Close(c);
  }
  commandLength = 0;
}

void DiskImageDrive::Reset() {
  CloseAllChannels();
  commandLength = 0;
  for (bool& free : bufferFree) free = true;
  if (bamDirty) {
    WriteSector(kDirectoryTrack, 0, bam);
    bamDirty = false;
  }
  std::memset(ram, 0, sizeof(ram));
  ReadSector(kDirectoryTrack, 0, bam);
  SetError(ErrorDosVersion, 0, 0);
}

uint8_t DiskImageDrive::Open(int channel, const uint8_t* name, int length) {
  SetError(ErrorOk, 0, 0);
  if (channel < 0 || channel >= kChannels) return StatusOk;
  if (channel == kCommandChannel) {
    ExecuteCommand(name, length);
    return StatusOk;
  }
  if (channels[channel].mode != ChannelFree) {
    SetError(ErrorNoChannel, 0, 0);
    return StatusOk;
  }
  if (length > 0 && name[0] == '$') {
    if (channel == 0) {
      BuildListing(name + 1, length - 1);
    } else {
      OpenForReading(channel, kDirectoryTrack, 0);
    }
  } else if (length > 0 && name[0] == '#') {
    OpenDirect(channel, name, length);
  } else {
    OpenFile(channel, name, length);
  }
  return StatusOk;
}

// Drive buffer n lies at $0300 + n * $100 of the drive's memory.
Channel& DiskImageDrive::AttachBuffer(int channel, int number, ChannelMode mode, bool writing) {
  Channel& c = channels[channel];
  c.mode = mode;
  c.writing = writing;
  c.bufferNumber = number;
  c.buffer = ram + 0x300 + number * 0x100;
  return c;
}

void DiskImageDrive::OpenForReading(int channel, int track, int sector) {
  const int number = AllocateBuffer();
  if (number < 0) {
    SetError(ErrorNoChannel, 0, 0);
    return;
  }
  Channel& c = AttachBuffer(channel, number, ChannelFile, false);
  c.buffer[0] = static_cast<uint8_t>(track);
  c.buffer[1] = static_cast<uint8_t>(sector);
  c.position = 0;
  c.count = 0;
  c.blockCount = 0;
}

void DiskImageDrive::OpenDirect(int channel, const uint8_t* name, int length) {
  int number = -1;
  if (length == 1) {
    number = AllocateBuffer();
  } else if (length == 2 && name[1] >= '0' && name[1] <= '3' && bufferFree[name[1] - '0']) {
    number = name[1] - '0';
    bufferFree[number] = false;
  }
  if (number < 0) {
    SetError(ErrorNoChannel, 0, 0);
    return;
  }
  Channel& c = AttachBuffer(channel, number, ChannelDirect, false);
  c.buffer[1] = static_cast<uint8_t>('0' + number);
  c.position = 1;
  c.count = 1;
}

void DiskImageDrive::OpenFile(int channel, const uint8_t* name, int length) {
  ParsedFileName parsed;
  ParseFileName(name, length, parsed);
  if (parsed.length > 16) parsed.length = 16;
  int type = parsed.type;
  int mode = parsed.mode;
  if (channel == 0 || channel == 1) {
    mode = channel == 0 ? ModeRead : ModeWrite;
    if (type == FileDel) type = FilePrg;
  }

  if (mode == ModeWrite || mode == ModeAppend) {
    if (IsWildcard(parsed.name, parsed.length)) {
      SetError(ErrorSyntax33, 0, 0);
      return;
    }
    if (writeProtected) {
      SetError(ErrorWriteProtect, 0, 0);
      return;
    }
  }
  if (type == FileRel) {
    SetError(ErrorUnimplemented, 0, 0);
    return;
  }

  Channel& c = channels[channel];
  int dirTrack = 0, dirSector = 0, dirEntry = 0;
  if (FindFile(parsed.name, parsed.length, dirTrack, dirSector, dirEntry, true)) {
    c.dirTrack = dirTrack;
    c.dirSector = dirSector;
    c.dirEntry = dirEntry;
    const uint8_t* entry = dirBuffer + 32 * dirEntry;
    const int fileType = entry[2] & 7;
    if (type == FileDel) {
      type = fileType;
    } else if (type != fileType) {
      SetError(ErrorFileTypeMismatch, 0, 0);
      return;
    }
    switch (mode) {
      case ModeWrite:
        if (length > 0 && name[0] == '@') {
          CreateFile(channel, parsed.name, parsed.length, type, true);
        } else {
          SetError(ErrorFileExists, 0, 0);
        }
        break;
      case ModeAppend:
        OpenForAppending(channel, entry);
        break;
      case ModeModify:
        OpenForReading(channel, entry[3], entry[4]);
        break;
      default:
        if (entry[2] & 0x80) {
          OpenForReading(channel, entry[3], entry[4]);
        } else {
          SetError(ErrorWriteFileOpen, 0, 0);
        }
        break;
    }
    return;
  }

  if (type == FileDel) type = FileSeq;
  if (mode == ModeWrite) {
    CreateFile(channel, parsed.name, parsed.length, type, false);
  } else {
    SetError(ErrorFileNotFound, 0, 0);
  }
}

void DiskImageDrive::OpenForAppending(int channel, const uint8_t* entry) {
  int track = entry[3];
  int sector = entry[4];
  OpenForReading(channel, track, sector);
  Channel& c = channels[channel];
  if (c.mode != ChannelFile) return;
  int blocks = 0;
  for (;;) {
    // A chain that loops has no last block to append to.
    if (blocks >= TotalBlocks()) {
      SetError(ErrorIllegalTrackSector, track, sector);
      return;
    }
    if (!ReadSector(track, sector, c.buffer)) return;  // left open for reading
    ++blocks;
    if (c.buffer[0] == 0) break;
    track = c.buffer[0];
    sector = c.buffer[1];
  }
  // A last block claiming no data byte (offset 0 or 1) is appended to from
  // its first data byte on; the link bytes are never written over.
  const int last = c.buffer[1] < 1 ? 1 : c.buffer[1];
  c.writing = true;
  c.count = last + 1;
  c.position = last + 1;
  c.track = track;
  c.sector = sector;
  c.blockCount = blocks;
}

void DiskImageDrive::CreateFile(int channel, const uint8_t* name, int length, int type, bool overwrite) {
  const int number = AllocateBuffer();
  if (number < 0) {
    SetError(ErrorNoChannel, 0, 0);
    return;
  }
  Channel& c = channels[channel];
  if (!overwrite && !FindFreeDirectoryEntry(c.dirTrack, c.dirSector, c.dirEntry)) {
    bufferFree[number] = true;
    return;
  }
  int track = 17;
  int sector = -kDataInterleave;
  if (!AllocateNextBlock(track, sector, kDataInterleave)) {
    bufferFree[number] = true;
    return;
  }

  uint8_t* entry = dirBuffer + 32 * c.dirEntry;
  for (int i = 2; i < 32; ++i) {
    if (overwrite && (i == 3 || i == 4)) continue;
    entry[i] = 0;
  }
  entry[2] = static_cast<uint8_t>(type);
  entry[overwrite ? 28 : 3] = static_cast<uint8_t>(track);
  entry[overwrite ? 29 : 4] = static_cast<uint8_t>(sector);
  std::memset(entry + 5, 0xA0, 16);
  std::memcpy(entry + 5, name, length < 16 ? length : 16);
  WriteSector(c.dirTrack, c.dirSector, dirBuffer);

  AttachBuffer(channel, number, ChannelFile, true);
  c.track = track;
  c.sector = sector;
  c.blockCount = 1;
  c.position = 2;
  c.count = 2;
}

uint8_t DiskImageDrive::Read(int channel, uint8_t& byte) {
  if (channel < 0 || channel >= kChannels) return StatusReadTimeout;
  Channel& c = channels[channel];
  switch (c.mode) {
    case ChannelFree:
      if (currentError == ErrorOk) SetError(ErrorFileNotOpen, 0, 0);
      return StatusReadTimeout;
    case ChannelCommand:
      return ReadCountedReply(byte);
    case ChannelDirectory:
    case ChannelDirect: {
      // A direct channel's pointer never leaves its 256-byte buffer.
      const int limit = c.mode == ChannelDirect ? 256 : kListingSize;
      if (c.count <= 0 || c.position >= limit) return StatusReadTimeout;
      byte = c.buffer[c.position++];
      return --c.count == 0 ? StatusEndOfFile : StatusOk;
    }
    case ChannelFile:
      return ReadFileByte(c, byte);
  }
  return StatusReadTimeout;
}

uint8_t DiskImageDrive::ReadFileByte(Channel& c, uint8_t& byte) {
  if (c.writing || currentError != ErrorOk) return StatusReadTimeout;
  if (c.count <= 0) {
    if (c.buffer[0] == 0) return StatusReadTimeout;
    const int track = c.buffer[0];
    const int sector = c.buffer[1];
    // No file is longer than the disk: a chain that goes on is a loop.
    if (c.blockCount >= TotalBlocks()) {
      SetError(ErrorIllegalTrackSector, track, sector);
      return StatusReadTimeout;
    }
    if (!ReadSector(track, sector, c.buffer)) return StatusReadTimeout;
    ++c.blockCount;
    c.track = track;
    c.sector = sector;
    c.position = 2;
    c.count = c.buffer[0] != 0 ? 254 : c.buffer[1] - 1;
    if (c.count < 1) return StatusReadTimeout;
  }
  byte = c.buffer[c.position++];
  --c.count;
  return (c.count == 0 && c.buffer[0] == 0) ? StatusEndOfFile : StatusOk;
}

uint8_t DiskImageDrive::Write(int channel, uint8_t byte, bool eoi) {
  if (channel < 0 || channel >= kChannels) return StatusTimeout;
  Channel& c = channels[channel];
  switch (c.mode) {
    case ChannelFree:
      if (currentError == ErrorOk) SetError(ErrorFileNotOpen, 0, 0);
      return StatusTimeout;
    case ChannelCommand:
      return CollectCommand(byte, eoi);
    case ChannelDirectory:
      SetError(ErrorWriteFileOpen, 0, 0);
      return StatusTimeout;
    case ChannelFile:
      return WriteFileByte(c, byte);
    case ChannelDirect:
      // The count alone would let a pointer set past 128 by B-P write on
      // beyond the buffer; the pointer must stay inside it too.
      if (c.count > 255 || c.position > 255) return StatusTimeout;
      c.buffer[c.position++] = byte;
      ++c.count;
      return StatusOk;
  }
  return StatusTimeout;
}

uint8_t DiskImageDrive::WriteFileByte(Channel& c, uint8_t byte) {
  if (!c.writing || currentError != ErrorOk) return StatusTimeout;
  if (c.count > 255) {
    int track = c.track;
    int sector = c.sector;
    if (!AllocateNextBlock(track, sector, kDataInterleave)) return StatusTimeout;
    ++c.blockCount;
    c.buffer[0] = static_cast<uint8_t>(track);
    c.buffer[1] = static_cast<uint8_t>(sector);
    WriteSector(c.track, c.sector, c.buffer);
    c.position = 2;
    c.count = 2;
    c.track = track;
    c.sector = sector;
  }
  c.buffer[c.position++] = byte;
  ++c.count;
  return StatusOk;
}

uint8_t DiskImageDrive::Close(int channel) {
  if (channel < 0 || channel >= kChannels) return StatusOk;
  Channel& c = channels[channel];
  switch (c.mode) {
    case ChannelFree:
      break;
    case ChannelCommand:
      CloseAllChannels();
      break;
    case ChannelDirectory:
      listing.reset();
      c.buffer = nullptr;
      c.mode = ChannelFree;
      c.position = c.count = 0;
      break;
    case ChannelFile:
      if (c.writing) CloseWritingFile(c);
      ReleaseBuffer(c);
      break;
    case ChannelDirect:
      ReleaseBuffer(c);
      break;
  }
  return StatusOk;
}

void DiskImageDrive::CloseWritingFile(Channel& c) {
  if (c.count == 2) {
    c.buffer[2] = 0x0D;
    c.count = 3;
  }
  c.buffer[0] = 0;
  c.buffer[1] = static_cast<uint8_t>(c.count - 1);
  if (!WriteSector(c.track, c.sector, c.buffer)) return;
  if (!ReadSector(c.dirTrack, c.dirSector, dirBuffer)) return;
  uint8_t* entry = dirBuffer + 32 * (c.dirEntry & 7);
  entry[2] |= 0x80;
  entry[30] = static_cast<uint8_t>(c.blockCount & 0xFF);
  entry[31] = static_cast<uint8_t>(c.blockCount >> 8);
  if (entry[28] != 0) {
    FreeChain(entry[3], entry[4]);
    entry[3] = entry[28];
    entry[4] = entry[29];
    entry[28] = entry[29] = 0;
  }
  WriteSector(c.dirTrack, c.dirSector, dirBuffer);
}

}  // namespace kolvo
