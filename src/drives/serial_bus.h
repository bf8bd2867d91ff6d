#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kolvo {

class EmulatedDrive;
class FrontEnd;
struct Settings;

// Serial-bus status bytes, ORed by the KERNAL traps into its status cell.
enum SerialStatus : uint8_t {
  StatusOk = 0x00,
  StatusReadTimeout = 0x02,
  StatusTimeout = 0x03,
  StatusEndOfFile = 0x40,
  StatusNotPresent = 0x80,
};

// The IEC bus at the level of whole bytes, reached by the KERNAL traps. It
// owns the drives of devices 8-11 and routes LISTEN/TALK, secondary
// addresses, names and data to them.
class SerialBus {
 public:
  static constexpr int kSlots = 4;
  static constexpr int kFirstDevice = 8;
  static constexpr int kNameSize = 256;

  enum class FileKind { NotMountable, DiskImage, Archive };

  // driveRom: the 16 KB DOS ROM image, which memory reads of $C000-$FFFF see.
  SerialBus(FrontEnd& frontEnd, const uint8_t* driveRom);
  ~SerialBus();
  SerialBus(const SerialBus&) = delete;
  SerialBus& operator=(const SerialBus&) = delete;

  uint8_t SendCommand(uint8_t byte);
  uint8_t SendSecondary(uint8_t byte);
  uint8_t SendData(uint8_t byte, bool eoi);
  uint8_t ReceiveData(uint8_t& byte);
  void AssertAtn() {}
  void ReleaseAtn() {}
  void TurnAround() {}
  void ReleaseLines() {}

  void Reset();
  // Called while CurrentSettings still holds the old record.
  void ApplySettings(const Settings& next);
  void UpdateLeds();

  const uint8_t* DriveRom() const { return driveRom_; }

  std::unique_ptr<EmulatedDrive> CreateDrive(const char* path);
  static FileKind DetectFileType(const char* path);
  static bool IsDiskImage(const char* path, const uint8_t* header, long size);
  static bool IsArchive(const char* path, const uint8_t* header, long size);

  FrontEnd& frontEnd;
  uint8_t nameBuffer[kNameSize + 1] = {};
  int nameLength = 0;  // also where the next name byte goes
  std::unique_ptr<EmulatedDrive> drives[kSlots];
  // Why a slot's file was refused (its path is in the settings); empty
  // when the slot has a ready drive or no file.
  std::string mountProblems[kSlots];
  EmulatedDrive* listener = nullptr;
  EmulatedDrive* talker = nullptr;
  bool listenerActive = false;
  bool talkerActive = false;
  bool listenMode = false;
  uint8_t secondaryCommand = 0;
  uint8_t secondaryAddress = 0;

 private:
  EmulatedDrive* PresentDrive(int device) const;
  void MountSlot(int slot, const char* path);
  const uint8_t* driveRom_;
  void EmptySlot(int slot);
};

}  // namespace kolvo
