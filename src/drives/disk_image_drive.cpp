/*
 * Turns the channel calls of an emulated serial bus into work on a disk image. Open gives a
 * channel a mode, and Read, Write and Close then branch on it. File and direct channels borrow
 * 256-byte buffers in the drive memory, where a data block starts with the track and sector of the
 * next one; the directory listing has a buffer of its own. Allocation changes the block map in the
 * same memory, and the map is written back after a file is closed or a command has run. Problems
 * are kept in one shared reply, which Open clears and which stops file reads and writes while it
 * holds an error.
 */
#include "drives/disk_image_drive.h"

#include <cstring>

#include "drives/serial_bus.h"

namespace kolvo {

namespace {

constexpr int kDirectoryTrack = DosFileSystem::kDirectoryTrack;
constexpr int kDataInterleave = DosFileSystem::kDataInterleave;

bool IsWildcard(const uint8_t* name, int length) {
  for (int i = 0; i < length; ++i) {
    if (name[i] == '*' || name[i] == '?') return true;
  }
  return false;
}

}  // namespace

DiskImageDrive::DiskImageDrive(SerialBus& owner, const char* path) : EmulatedDrive(owner) {
  // The command channel gets its mode once, here. Closing it leaves the mode alone, and
  // CloseAllChannels passes over it.
  channels[kCommandChannel].mode = ChannelCommand;
  Reset();
  ready = OpenImage(path);
}

DiskImageDrive::~DiskImageDrive() {
  if (image.IsOpen()) CloseImage();
}

// ---------------------------------------------------------------------------
// The image file

bool DiskImageDrive::OpenImage(const char* path) {
  if (image.IsOpen()) CloseImage();
  openError.clear();
  if (!image.Open(path, DiskImage::Access::ReadWrite, openError)) return false;
  fileSystem.LoadBam();
  return true;
}

void DiskImageDrive::CloseImage() {
  // Closing a file may still write blocks and change the map, so the channels go first, then the
  // map, and the image last.
  CloseAllChannels();
  fileSystem.FlushBam();
  image.Close();
}

// A 1541 writes the map when a file is closed and when a command has changed
// the disk, so a run that ends without letting go of the image (killed, or
// the power cut) leaves no file whose blocks the map still offers as free.
void DiskImageDrive::WriteBackBam() {
  // WriteBam returns ErrorOk at once when the map has not changed, and it leaves the reply alone,
  // unlike FlushBam, so the choice of which error to show is made here.
  const int error = fileSystem.WriteBam();
  // A command that failed keeps its own reply.
  if (error != ErrorOk && (currentError == ErrorOk || currentError == ErrorFilesScratched)) {
    SetError(error, DosFileSystem::kDirectoryTrack, 0);
  }
}

// ---------------------------------------------------------------------------
// Directory listing

void DiskImageDrive::BuildListing(const uint8_t* pattern, int length) {
  // The pattern is the text after the '$'. A lone "0" is a drive number and selects everything;
  // otherwise all up to the first colon is dropped, so "0:A*" with length 4 becomes "A*" with
  // length 2.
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
  // The count stays 0 until the listing is complete, so an early return leaves an open channel
  // with nothing to read.
  channel.count = 0;
  uint8_t* out = listing.get();
  int size = 0;

  static constexpr uint8_t kHeaderStart[8] = {0x01, 0x04, 0x01, 0x01, 0x00, 0x00, 0x12, '"'};
  std::memcpy(out, kHeaderStart, sizeof(kHeaderStart));
  size = sizeof(kHeaderStart);
  const uint8_t* bam = fileSystem.bam;
  // Copies 23 bytes, the disk name and what follows it, to offsets 8 to 30, with the 0xA0 padding
  // shown as spaces.
  for (int i = 0x90; i <= 0xA6; ++i) out[size++] = bam[i] == 0xA0 ? ' ' : bam[i];
  // This is offset 24, just past the 16 characters of the name; the quote replaces the byte copied
  // there.
  out[8 + 0xA0 - 0x90] = '"';
  out[size++] = 0;

  // One block more than a search reaches, so that a looping directory
  // still shows where it loops.
  DirectoryWalker walker(image, DosFileSystem::kMaxDirectoryBlocks + 1);
  uint8_t block[256];
  while (walker.Next(block)) {
    for (int e = 0; e < 8; ++e) {
      const uint8_t* entry = block + 32 * e;
      if (entry[2] == 0) continue;
      if (length > 0 && !MatchPattern(pattern, length, entry + 5)) continue;
      // An entry's line takes 32 bytes, so 64 leaves room for it and for the footer. The break
      // leaves only this block's loop; the walk itself goes on, so a broken directory chain
      // further along is still reported.
      if (size + 64 > kListingSize) break;
      const int count = entry[30] | (entry[31] << 8);
      uint8_t* line = out + size;
      int i = 0;
      line[i++] = 0x01;
      line[i++] = 0x01;
      line[i++] = entry[30];
      line[i++] = entry[31];
      line[i++] = ' ';
      // Spaces before and after make up for the digits of the block count: 7 gets two before and
      // none after, 42 one and one, 120 none and two. Each line therefore has the same length.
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
        // The first padding byte becomes the closing quote and later ones become spaces. A name
        // that fills all 16 places gets its quote after the loop.
        if (c == 0xA0) {
          c = closed ? ' ' : '"';
          closed = true;
        }
        line[i++] = c;
      }
      line[i++] = closed ? ' ' : '"';
      // Bit 7 of the type is set when a written file is closed, so the star marks one that was
      // not.
      line[i++] = (entry[2] & 0x80) ? ' ' : '*';
      const int type = entry[2] & 7;
      // The three strings are read as columns: type 2 picks 'P', 'R' and 'G', type 1 'S', 'E' and
      // 'Q'.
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
  }
  if (walker.Error() != ErrorOk) {
    // The channel delivers nothing; the reply holds the error.
    SetError(walker.Error(), walker.Track(), walker.Sector());
    return;
  }

  const int free = fileSystem.BlocksFree();
  static constexpr char kFooterText[] = "BLOCKS FREE.             ";
  out[size++] = 0x01;
  out[size++] = 0x01;
  out[size++] = static_cast<uint8_t>(free & 0xFF);
  out[size++] = static_cast<uint8_t>(free >> 8);
  std::memcpy(out + size, kFooterText, sizeof(kFooterText) - 1);
  size += sizeof(kFooterText) - 1;
  // The first zero ends the line; the other two stand where the next line's link would be and end
  // the listing as a BASIC program.
  out[size++] = 0;
  out[size++] = 0;
  out[size++] = 0;
  channel.count = size;
}

// ---------------------------------------------------------------------------
// Channels and buffers

int DiskImageDrive::AllocateBuffer() {
  // Hands out the highest free number first, so the first buffer taken is 3. The caller must give
  // the buffer back itself if it fails before attaching it to a channel, since ReleaseBuffer finds
  // it through the channel.
  for (int n = kBuffers - 1; n >= 0; --n) {
    if (bufferFree[n]) {
      bufferFree[n] = false;
      return n;
    }
  }
  return -1;
}

void DiskImageDrive::ReleaseBuffer(Channel& channel) {
  // The range check lets a channel without a buffer (number -1) be released too.
  if (channel.bufferNumber >= 0 && channel.bufferNumber < kBuffers) bufferFree[channel.bufferNumber] = true;
  channel.bufferNumber = -1;
  channel.buffer = nullptr;
  channel.mode = ChannelFree;
  channel.writing = false;
  channel.position = channel.count = 0;
}

void DiskImageDrive::CloseAllChannels() {
  for (int c = 0; c < kChannels; ++c) {
    // Closing the command channel calls this method, so including it would recurse without end.
    if (c != kCommandChannel) Close(c);
  }
  commandLength = 0;
}

void DiskImageDrive::Reset() {
  CloseAllChannels();
  commandLength = 0;
  for (bool& free : bufferFree) free = true;
  // The map lies in the drive memory, so changes to it must reach the image before the memory is
  // cleared; LoadBam then fetches it again.
  fileSystem.FlushBam();
  std::memset(ram, 0, sizeof(ram));
  fileSystem.LoadBam();
  // Set last, so that it replaces whatever the steps above reported.
  SetError(ErrorDosVersion, 0, 0);
}

// Returns StatusOk on every path; whether the open worked shows in the reply.
uint8_t DiskImageDrive::Open(int channel, const uint8_t* name, int length) {
  SetError(ErrorOk, 0, 0);
  if (channel < 0 || channel >= kChannels) return StatusOk;
  if (channel == kCommandChannel) {
    ExecuteCommand(name, length);
    WriteBackBam();
    return StatusOk;
  }
  // A channel still in use is refused and keeps its file or buffer; it has to be closed first.
  if (channels[channel].mode != ChannelFree) {
    SetError(ErrorNoChannel, 0, 0);
    return StatusOk;
  }
  if (length > 0 && name[0] == '$') {
    // Channel 0 gets the formatted listing. Other channels read the raw blocks as a file, starting
    // with the map block at 18/0 and following its link.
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
  // Buffer 2, for example, starts at 0x500. Buffer 3 ends at 0x6FF, right below the map at
  // kBamOffset.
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
  // Nothing is read yet. The start of the chain is planted as the link of a used-up block, so with
  // a count of 0 the first ReadFileByte makes LoadNextBlock fetch it. A bad first block is
  // therefore reported on reading, not on opening.
  c.buffer[0] = static_cast<uint8_t>(track);
  c.buffer[1] = static_cast<uint8_t>(sector);
  c.position = 0;
  c.count = 0;
  c.blockCount = 0;
}

void DiskImageDrive::OpenDirect(int channel, const uint8_t* name, int length) {
  int number = -1;
  // "#" takes whichever buffer AllocateBuffer offers, "#2" only buffer 2 and only if it is free.
  // Other forms, such as "#12", end as ErrorNoChannel.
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
  // The first byte read from the channel is the number of its buffer as a digit, which tells the
  // program which one it got.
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
  // Channels 0 and 1 load and save whatever mode the name asks for. FileDel serves as "no type
  // given" in this method: here it becomes FilePrg, on other channels the type of the file found,
  // or FileSeq for a new one.
  if (channel == 0 || channel == 1) {
    mode = channel == 0 ? ModeRead : ModeWrite;
    if (type == FileDel) type = FilePrg;
  }

  if (mode == ModeWrite || mode == ModeAppend) {
    if (IsWildcard(parsed.name, parsed.length)) {
      SetError(ErrorSyntax33, 0, 0);
      return;
    }
    if (WriteProtected()) {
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
  if (fileSystem.FindFile(parsed.name, parsed.length, dirTrack, dirSector, dirEntry, true)) {
    // The place of the entry is kept in the channel because CloseWritingFile has to find it again.
    c.dirTrack = dirTrack;
    c.dirSector = dirSector;
    c.dirEntry = dirEntry;
    // The entry points into the shared directory buffer and holds only until the next directory
    // operation refills it.
    const uint8_t* entry = fileSystem.dirBuffer + 32 * dirEntry;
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
      // Modify opens a file even if its closed bit is clear, which an ordinary read refuses.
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
    // Appending does not create a missing file.
    SetError(ErrorFileNotFound, 0, 0);
  }
}

void DiskImageDrive::OpenForAppending(int channel, const uint8_t* entry) {
  int track = entry[3];
  int sector = entry[4];
  OpenForReading(channel, track, sector);
  Channel& c = channels[channel];
  // OpenForReading returns nothing; the mode shows whether it got a buffer, as the channel was
  // free before.
  if (c.mode != ChannelFile) return;
  int blocks = 0;
  for (;;) {
    // A chain that loops has no last block to append to.
    if (blocks >= image.TotalBlocks()) {
      SetError(ErrorIllegalTrackSector, track, sector);
      return;
    }
    if (!fileSystem.ReadSector(track, sector, c.buffer)) return;  // left open for reading
    ++blocks;
    if (c.buffer[0] == 0) break;
    track = c.buffer[0];
    sector = c.buffer[1];
  }
  // A last block claiming no data byte (offset 0 or 1) is appended to from
  // its first data byte on; the link bytes are never written over.
  const int last = c.buffer[1] < 1 ? 1 : c.buffer[1];
  c.writing = true;
  // While writing, count and position are both the offset of the next byte, not the bytes left as
  // in reading. A last offset of 100 gives 101; 255 gives 256, so the next byte starts a new
  // block.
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
  // Either way the directory buffer must now hold the entry's block: the search for a free entry
  // loads it, and when overwriting, OpenFile's FindFile has just done so.
  if (!overwrite && !fileSystem.FindFreeDirectoryEntry(c.dirTrack, c.dirSector, c.dirEntry)) {
    bufferFree[number] = true;
    return;
  }
  int track = 17;
  // AllocateNextBlock adds the interleave first, so the search begins at sector 0 of track 17.
  int sector = -kDataInterleave;
  if (!fileSystem.AllocateNextBlock(track, sector, kDataInterleave)) {
    bufferFree[number] = true;
    return;
  }

  uint8_t* dirBuffer = fileSystem.dirBuffer;
  uint8_t* entry = dirBuffer + 32 * c.dirEntry;
  for (int i = 2; i < 32; ++i) {
    // When overwriting, bytes 3 and 4 keep the old data's start and the new start waits in 28 and
    // 29. The old blocks stay allocated until CloseWritingFile swaps the two.
    if (overwrite && (i == 3 || i == 4)) continue;
    entry[i] = 0;
  }
  // Bit 7 stays clear until the file is closed.
  entry[2] = static_cast<uint8_t>(type);
  entry[overwrite ? 28 : 3] = static_cast<uint8_t>(track);
  entry[overwrite ? 29 : 4] = static_cast<uint8_t>(sector);
  std::memset(entry + 5, 0xA0, 16);
  std::memcpy(entry + 5, name, length < 16 ? length : 16);
  fileSystem.WriteSector(c.dirTrack, c.dirSector, dirBuffer);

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
      // An earlier error is kept, as it may explain why the channel is not open.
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
      // The end is signalled together with the last byte, not after it.
      return --c.count == 0 ? StatusEndOfFile : StatusOk;
    }
    case ChannelFile:
      return ReadFileByte(c, byte);
  }
  return StatusReadTimeout;
}

// Loads the block the channel's buffer links to. False at the end of the
// chain, for a last block that claims no data, and for a block that cannot
// be had (the reply then says why; the buffer keeps the old block).
bool DiskImageDrive::LoadNextBlock(Channel& c) {
  if (c.buffer[0] == 0) return false;
  const int track = c.buffer[0];
  const int sector = c.buffer[1];
  // No file is longer than the disk: a chain that goes on is a loop.
  if (c.blockCount >= image.TotalBlocks()) {
    SetError(ErrorIllegalTrackSector, track, sector);
    return false;
  }
  uint8_t block[DiskImage::kBlockSize];
  if (!fileSystem.ReadSector(track, sector, block)) return false;
  std::memcpy(c.buffer, block, sizeof block);
  ++c.blockCount;
  c.track = track;
  c.sector = sector;
  c.position = 2;
  // A full block holds 254 bytes after its link. In the last block the second byte is the offset
  // of the last data byte: 100 means offsets 2 to 100, which is 99 bytes.
  c.count = c.buffer[0] != 0 ? 254 : c.buffer[1] - 1;
  return c.count >= 1;
}

uint8_t DiskImageDrive::ReadFileByte(Channel& c, uint8_t& byte) {
  if (c.writing || currentError != ErrorOk) return StatusReadTimeout;
  if (c.count <= 0 && !LoadNextBlock(c)) return StatusReadTimeout;
  byte = c.buffer[c.position++];
  if (--c.count > 0) return StatusOk;
  // The block is used up; the next one is read before this byte goes out,
  // as the drive reads ahead. A chain that breaks off (a link off the disk,
  // an unreadable block, a loop) so ends the file with this byte and leaves
  // the error in the reply: the KERNAL's LOAD ends, where a byte that never
  // came would keep it waiting for ever.
  return LoadNextBlock(c) ? StatusOk : StatusEndOfFile;
}

uint8_t DiskImageDrive::Write(int channel, uint8_t byte, bool eoi) {
  if (channel < 0 || channel >= kChannels) return StatusTimeout;
  Channel& c = channels[channel];
  switch (c.mode) {
    case ChannelFree:
      if (currentError == ErrorOk) SetError(ErrorFileNotOpen, 0, 0);
      return StatusTimeout;
    case ChannelCommand: {
      const uint8_t status = CollectCommand(byte, eoi);
      // The map is written only once the last byte of the command has come.
      if (eoi) WriteBackBam();
      return status;
    }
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
  // A full block waits until another byte arrives, since its link must name the block that
  // follows. A file of exactly 254 bytes thus stays in one block, which CloseWritingFile ends.
  if (c.count > 255) {
    // Copies, because AllocateNextBlock zeroes both when it fails, and the channel must still know
    // where its current block belongs.
    int track = c.track;
    int sector = c.sector;
    if (!fileSystem.AllocateNextBlock(track, sector, kDataInterleave)) return StatusTimeout;
    ++c.blockCount;
    c.buffer[0] = static_cast<uint8_t>(track);
    c.buffer[1] = static_cast<uint8_t>(sector);
    fileSystem.WriteSector(c.track, c.sector, c.buffer);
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
      WriteBackBam();
      break;
    case ChannelDirectory:
      // The listing is not one of the numbered drive buffers, so ReleaseBuffer has nothing to give
      // back here.
      listing.reset();
      c.buffer = nullptr;
      c.mode = ChannelFree;
      c.position = c.count = 0;
      break;
    case ChannelFile:
      if (c.writing) {
        // The order matters: finishing the file needs its buffer and may free the blocks of a
        // replaced file, so the map is written after it and the buffer released last.
        CloseWritingFile(c);
        WriteBackBam();
      }
      ReleaseBuffer(c);
      break;
    case ChannelDirect:
      ReleaseBuffer(c);
      break;
  }
  return StatusOk;
}

void DiskImageDrive::CloseWritingFile(Channel& c) {
  // No data byte in this block: a carriage return is stored, so that the block claims one byte
  // instead of none.
  if (c.count == 2) {
    c.buffer[2] = 0x0D;
    c.count = 3;
  }
  c.buffer[0] = 0;
  // With 10 bytes in the block count is 12 and the offset stored is 11, from which LoadNextBlock
  // gets 10 again.
  c.buffer[1] = static_cast<uint8_t>(c.count - 1);
  // The data goes out before the entry is touched; if that fails, the entry stays as it was.
  if (!fileSystem.WriteSector(c.track, c.sector, c.buffer)) return;
  uint8_t* dirBuffer = fileSystem.dirBuffer;
  // Read again because other channels and searches share this buffer and may have refilled it
  // since the file was opened.
  if (!fileSystem.ReadSector(c.dirTrack, c.dirSector, dirBuffer)) return;
  uint8_t* entry = dirBuffer + 32 * (c.dirEntry & 7);
  entry[2] |= 0x80;
  entry[30] = static_cast<uint8_t>(c.blockCount & 0xFF);
  entry[31] = static_cast<uint8_t>(c.blockCount >> 8);
  // A start track in byte 28 marks a replacement. The old chain has to be freed before its start
  // is overwritten; FreeChain uses a block of its own, so the entry stays valid meanwhile.
  if (entry[28] != 0) {
    fileSystem.FreeChain(entry[3], entry[4]);
    entry[3] = entry[28];
    entry[4] = entry[29];
    entry[28] = entry[29] = 0;
  }
  fileSystem.WriteSector(c.dirTrack, c.dirSector, dirBuffer);
}

}  // namespace kolvo
