#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "drives/emulated_drive.h"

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

enum ChannelMode : int { ChannelFree, ChannelCommand, ChannelDirectory, ChannelFile, ChannelDirect };

struct Channel {
  ChannelMode mode = ChannelFree;
  bool writing = false;
  int bufferNumber = -1;
  uint8_t* buffer = nullptr;  // 256 bytes in the drive memory, or the listing
  int position = 0;           // index into buffer of the next byte
  int count = 0;
  int track = 0;
  int sector = 0;
  int blockCount = 0;  // blocks written, or blocks loaded while reading
  int dirTrack = 0;
  int dirSector = 0;
  int dirEntry = 0;
};

// A 1541 at the level of its DOS, working on a D64 or X64 image file in
// place: 256-byte blocks, the availability map kept in a copy of the drive
// memory, the directory on track 18, files, buffer channels and the block,
// memory and disk commands.
class DiskImageDrive : public EmulatedDrive {
 public:
  static constexpr int kChannels = 18;  // 0-15 on the bus, 16 and 17 for copying
  static constexpr int kCopySource = 16;
  static constexpr int kCopyTarget = 17;
  static constexpr int kBuffers = 4;
  static constexpr int kRamSize = 0x800;
  static constexpr int kBamOffset = 0x700;
  static constexpr int kListingSize = 8192;
  // A directory has at most 18 blocks besides the availability map.
  static constexpr int kMaxDirectoryBlocks = 18;

  static int SectorsPerTrack(int track);
  static int FirstBlock(int track);

  DiskImageDrive(SerialBus& owner, const char* path);
  ~DiskImageDrive() override;

  uint8_t Open(int channel, const uint8_t* name, int length) override;
  uint8_t Close(int channel) override;
  uint8_t Read(int channel, uint8_t& byte) override;
  uint8_t Write(int channel, uint8_t byte, bool eoi) override;
  void Reset() override;

  void BlockRead(int channel, int track, int sector, bool userForm) override;
  void BlockWrite(int channel, int track, int sector, bool userForm) override;
  void BlockAllocate(int track, int sector) override;
  void BlockFree(int track, int sector) override;
  void BufferPointer(int channel, int position) override;
  void MemoryRead(uint16_t address, int length) override;
  void MemoryWrite(uint16_t address, int length, const uint8_t* bytes, int available) override;
  void CopyFiles(const uint8_t* newName, int newLength, const uint8_t* sources, int sourcesLength) override;
  void RenameFile(const uint8_t* newName, int newLength, const uint8_t* oldName, int oldLength) override;
  void ScratchFiles(const uint8_t* patterns, int length) override;
  void InitializeDisk() override;
  void NewDisk(const uint8_t* name, int length, const uint8_t* id, int idLength) override;
  void ValidateDisk() override;

  bool OpenImage(const char* path);
  void CloseImage();
  bool ReadSector(int track, int sector, uint8_t* buffer);
  bool WriteSector(int track, int sector, const uint8_t* buffer);
  int AllocateBlock(int track, int sector);
  int FreeBlock(int track, int sector);
  bool AllocateNextBlock(int& track, int& sector, int interleave);
  bool AllocateChain(int track, int sector);
  bool FreeChain(int track, int sector);
  template <class Operation>
  bool WalkChain(int track, int sector, Operation operation);
  bool FindFile(const uint8_t* pattern, int length, int& dirTrack, int& dirSector, int& dirEntry, bool first);
  bool FindFreeDirectoryEntry(int& dirTrack, int& dirSector, int& dirEntry);
  void CreateFile(int channel, const uint8_t* name, int length, int type, bool overwrite);
  void OpenFile(int channel, const uint8_t* name, int length);
  Channel& AttachBuffer(int channel, int number, ChannelMode mode, bool writing);
  void OpenForReading(int channel, int track, int sector);
  void OpenDirect(int channel, const uint8_t* name, int length);
  void BuildListing(const uint8_t* pattern, int length);
  bool FormatImage(bool full, const uint8_t id[2], const uint8_t* name, int length);
  static void InitBamEntries(uint8_t* bam);
  void CloseAllChannels();
  int AllocateBuffer();

  // Blocks in the image: 683 for 35 tracks, 768 for 40. No block chain can
  // be longer, so every walk along links stops there.
  int TotalBlocks() const;
  bool BlockIsFree(int track, int sector) const;

  std::FILE* imageFile = nullptr;
  ImageInfo info;
  bool writeProtected = false;
  long imageSize = 0;
  uint8_t ram[kRamSize] = {};
  uint8_t dirBuffer[256] = {};
  uint8_t* bam = ram + kBamOffset;
  bool bamDirty = false;
  Channel channels[kChannels];
  bool bufferFree[kBuffers] = {true, true, true, true};
  std::unique_ptr<uint8_t[]> listing;

 private:
  bool ParseImage(std::FILE* file);
  void ReleaseBuffer(Channel& channel);
  uint8_t ReadFileByte(Channel& channel, uint8_t& byte);
  uint8_t WriteFileByte(Channel& channel, uint8_t byte);
  void CloseWritingFile(Channel& channel);
  bool IsBufferChannel(int channel) const;
  void OpenForAppending(int channel, const uint8_t* entry);

  // Where a directory search stands between a first and a next search.
  int searchTrack = 0;
  int searchSector = 0;
  int searchEntry = 0;
  int searchBlocks = 0;
};

}  // namespace kolvo
