#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "drives/dos_error.h"

namespace kolvo {

class SerialBus;

enum FileType : int { FileDel = 0, FileSeq = 1, FilePrg = 2, FileUsr = 3, FileRel = 4 };
enum AccessMode : int { ModeRead = 0, ModeWrite = 1, ModeAppend = 2, ModeModify = 3 };

// A file name taken apart: "0:NAME,S,W" gives NAME, SEQ, write.
struct ParsedFileName {
  uint8_t name[257] = {};
  int length = 0;
  int type = FileDel;
  int mode = ModeRead;
  int recordLength = 0;
};

// The drive as the serial bus sees it: the command channel with its reply,
// the drive light, and the commands every kind of drive may supply. Kinds
// that lack a command answer "03, UNIMPLEMENTED".
class EmulatedDrive {
 public:
  static constexpr int kCommandChannel = 15;
  static constexpr int kCommandBufferSize = 64;
  // A 60th command byte is refused: the 1541's command buffer is that short.
  static constexpr int kMaxCommandLength = 59;

  explicit EmulatedDrive(SerialBus& owner);
  virtual ~EmulatedDrive();
  EmulatedDrive(const EmulatedDrive&) = delete;
  EmulatedDrive& operator=(const EmulatedDrive&) = delete;

  virtual uint8_t Open(int channel, const uint8_t* name, int length) = 0;
  virtual uint8_t Close(int channel) = 0;
  virtual uint8_t Read(int channel, uint8_t& byte) = 0;
  virtual uint8_t Write(int channel, uint8_t byte, bool eoi) = 0;
  virtual void Reset() = 0;
  virtual void BlockRead(int channel, int track, int sector, bool userForm);
  virtual void BlockWrite(int channel, int track, int sector, bool userForm);
  virtual void BlockExecute(int channel, int track, int sector);
  virtual void BlockAllocate(int track, int sector);
  virtual void BlockFree(int track, int sector);
  virtual void BufferPointer(int channel, int position);
  virtual void MemoryRead(uint16_t address, int length);
  // `bytes` holds `available` bytes; a count beyond them writes no more.
  virtual void MemoryWrite(uint16_t address, int length, const uint8_t* bytes, int available);
  virtual void MemoryExecute(uint16_t address);
  virtual void CopyFiles(const uint8_t* newName, int newLength, const uint8_t* sources, int sourcesLength);
  virtual void RenameFile(const uint8_t* newName, int newLength, const uint8_t* oldName, int oldLength);
  virtual void ScratchFiles(const uint8_t* patterns, int length);
  virtual void PositionRecord(const uint8_t* text, int length);
  virtual void InitializeDisk();
  // `id` points after the comma of "N:NAME,ID" and holds `idLength` bytes;
  // none for a format without ID.
  virtual void NewDisk(const uint8_t* name, int length, const uint8_t* id, int idLength);
  virtual void ValidateDisk();

  // Whether the drive has this file (as stat names it) open, so that no
  // second drive writes to it as well.
  virtual bool HoldsFile(dev_t device, ino_t inode) const;

  void SetError(int code, int track, int sector);
  void ExecuteCommand(const uint8_t* text, int length);

  // Four numbers (channel, drive, track, sector or channel, position), 0
  // when absent. Never reads past `length`.
  static void ParseBlockParameters(const uint8_t* text, int length, int parameters[4]);
  // The caller presets type, mode and record length in `parsed`.
  static void ParseFileName(const uint8_t* name, int length, ParsedFileName& parsed);
  // `name` is a 16-byte directory name padded with $A0.
  static bool MatchPattern(const uint8_t* pattern, int length, const uint8_t* name);

  int led;
  bool ready = false;
  // Why the drive's file was refused; empty when it is ready.
  std::string openError;
  uint8_t errorBuffer[256] = {};
  int errorPointer = 0;  // index into errorBuffer of the next reply byte
  int errorLength = 0;
  int currentError = ErrorOk;
  uint8_t commandBuffer[kCommandBufferSize] = {};
  int commandLength = 0;
  SerialBus& bus;

 protected:
  // Write(15): collects a command, runs it on EOI.
  uint8_t CollectCommand(uint8_t byte, bool eoi);
  // Read(15) of a drive whose reply is counted (it may hold any bytes).
  uint8_t ReadCountedReply(uint8_t& byte);

 private:
  void BlockCommand(const uint8_t* text, int length, int colon, int dash);
  void UserCommand(const uint8_t* text, int length, int colon);
  void MemoryCommand(const uint8_t* text, int length);
};

}  // namespace kolvo
