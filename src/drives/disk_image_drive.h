#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "drives/disk_image.h"
#include "drives/dos_file_system.h"
#include "drives/emulated_drive.h"

namespace kolvo {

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
// place: the channels of the bus with their buffers in a copy of the drive
// memory, files read and written through them, the directory listing, and
// the block, memory and disk commands. The file system (map, directory,
// block chains) is DosFileSystem's; the image file is DiskImage's.
class DiskImageDrive : public EmulatedDrive {
 public:
  static constexpr int kChannels = 18;  // 0-15 on the bus, 16 and 17 for copying
  static constexpr int kCopySource = 16;
  static constexpr int kCopyTarget = 17;
  static constexpr int kBuffers = 4;
  static constexpr int kRamSize = 0x800;
  static constexpr int kBamOffset = 0x700;
  static constexpr int kListingSize = 8192;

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
  bool HoldsFile(dev_t device, ino_t inode) const override { return image.IsFile(device, inode); }

  bool OpenImage(const char* path);
  void CloseImage();
  void CreateFile(int channel, const uint8_t* name, int length, int type, bool overwrite);
  void OpenFile(int channel, const uint8_t* name, int length);
  Channel& AttachBuffer(int channel, int number, ChannelMode mode, bool writing);
  void OpenForReading(int channel, int track, int sector);
  void OpenDirect(int channel, const uint8_t* name, int length);
  void BuildListing(const uint8_t* pattern, int length);
  void CloseAllChannels();
  int AllocateBuffer();
  // Writes the map if it changed, keeping the reply of a failed command.
  void WriteBackBam();
  bool WriteProtected() const { return image.WriteProtected(); }

  DiskImage image;
  uint8_t ram[kRamSize] = {};
  DosFileSystem fileSystem{image, ram + kBamOffset, *this};
  Channel channels[kChannels];
  bool bufferFree[kBuffers] = {true, true, true, true};
  std::unique_ptr<uint8_t[]> listing;

 private:
  void ReleaseBuffer(Channel& channel);
  bool LoadNextBlock(Channel& channel);
  uint8_t ReadFileByte(Channel& channel, uint8_t& byte);
  uint8_t WriteFileByte(Channel& channel, uint8_t byte);
  void CloseWritingFile(Channel& channel);
  bool IsBufferChannel(int channel) const;
  void OpenForAppending(int channel, const uint8_t* entry);
};

}  // namespace kolvo
