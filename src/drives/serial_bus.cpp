#include "drives/serial_bus.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "drives/archive_drive.h"
#include "drives/archive_formats.h"
#include "drives/disk_image.h"
#include "drives/disk_image_drive.h"
#include "drives/emulated_drive.h"
#include "machine/front_end.h"
#include "settings/settings.h"

namespace kolvo {

namespace {

constexpr int kHeaderSize = 64;

}  // namespace

SerialBus::SerialBus(FrontEnd& owner, const uint8_t* driveRom) : frontEnd(owner), driveRom_(driveRom) {
  if (!CurrentSettings.Emul1541Proc) {
    for (int slot = 0; slot < kSlots; ++slot) MountSlot(slot, CurrentSettings.DrivePath(slot));
  }
  listenerActive = talkerActive = listenMode = false;
}

SerialBus::~SerialBus() {
  for (int slot = 0; slot < kSlots; ++slot) EmptySlot(slot);
}

EmulatedDrive* SerialBus::PresentDrive(int device) const {
  if (device < kFirstDevice || device >= kFirstDevice + kSlots) return nullptr;
  EmulatedDrive* drive = drives[device - kFirstDevice].get();
  return drive != nullptr && drive->ready ? drive : nullptr;
}

uint8_t SerialBus::SendCommand(uint8_t byte) {
  secondaryAddress = 0;
  secondaryCommand = 0;
  switch (byte & 0xF0) {
    case 0x20:
      listenMode = true;
      if (EmulatedDrive* drive = PresentDrive(byte & 0x0F)) {
        listener = drive;
        listenerActive = true;
        return StatusOk;
      }
      listenerActive = false;
      return StatusNotPresent;
    case 0x30:
      listenMode = false;
      listenerActive = false;
      return StatusOk;
    case 0x40:
      listenMode = false;
      if (EmulatedDrive* drive = PresentDrive(byte & 0x0F)) {
        talker = drive;
        talkerActive = true;
        return StatusOk;
      }
      talkerActive = false;
      return StatusNotPresent;
    case 0x50:
      listenMode = false;
      talkerActive = false;
      return StatusOk;
    default:
      return StatusTimeout;
  }
}

uint8_t SerialBus::SendSecondary(uint8_t byte) {
  if (listenMode) {
    if (!listenerActive) return StatusTimeout;
    secondaryAddress = byte & 0x0F;
    secondaryCommand = byte & 0xF0;
    switch (secondaryCommand) {
      case 0xE0:
        if (listener->led != LedError) {
          listener->led = LedOff;
          UpdateLeds();
        }
        return listener->Close(secondaryAddress);
      case 0xF0:
        nameLength = 0;
        return StatusOk;
      default:
        return StatusOk;
    }
  }
  if (!talkerActive) return StatusTimeout;
  secondaryAddress = byte & 0x0F;
  secondaryCommand = byte & 0xF0;
  return StatusOk;
}

uint8_t SerialBus::SendData(uint8_t byte, bool eoi) {
  if (!listenerActive) return StatusTimeout;
  if (secondaryCommand == 0xF0) {
    if (nameLength < kNameSize) nameBuffer[nameLength++] = byte;
    if (!eoi) return StatusOk;
    nameBuffer[nameLength] = 0;
    listener->led = LedOn;
    UpdateLeds();
    return listener->Open(secondaryAddress, nameBuffer, nameLength);
  }
  if (secondaryCommand == 0x60) return listener->Write(secondaryAddress, byte, eoi);
  return StatusTimeout;
}

uint8_t SerialBus::ReceiveData(uint8_t& byte) {
  if (talkerActive && secondaryCommand == 0x60) return talker->Read(secondaryAddress, byte);
  byte = 0;
  return StatusTimeout;
}

void SerialBus::UpdateLeds() {
  std::array<int, kSlots> states{};
  for (int slot = 0; slot < kSlots; ++slot) {
    if (!drives[slot]) return;
    states[slot] = drives[slot]->led;
  }
  frontEnd.UpdateLeds(states);
}

void SerialBus::Reset() {
  for (auto& drive : drives) {
    if (drive && drive->ready) drive->Reset();
  }
  UpdateLeds();
}

void SerialBus::ApplySettings(const Settings& next) {
  // Every slot that changes lets go of its image before any mounts one, so
  // that images swapped between two drives are not taken for one image in
  // two drives.
  bool changed[kSlots] = {};
  for (int slot = 0; slot < kSlots; ++slot) {
    const bool pathChanged =
        std::strncmp(next.DrivePath(slot), CurrentSettings.DrivePath(slot), Settings::kPathSize) != 0;
    changed[slot] = pathChanged || next.Emul1541Proc != CurrentSettings.Emul1541Proc;
    if (changed[slot]) EmptySlot(slot);
  }
  for (int slot = 0; slot < kSlots; ++slot) {
    if (changed[slot] && !next.Emul1541Proc) MountSlot(slot, next.DrivePath(slot));
  }
  UpdateLeds();
}

// Two drives writing one image would each allocate the same free blocks,
// so a file that another slot holds (by device and inode: the same file by
// another name or link too) is refused.
void SerialBus::MountSlot(int slot, const char* path) {
  mountProblems[slot].clear();
  struct stat status {};
  if (path != nullptr && path[0] != 0 && stat(path, &status) == 0) {
    for (int other = 0; other < kSlots; ++other) {
      if (other != slot && drives[other] && drives[other]->HoldsFile(status.st_dev, status.st_ino)) {
        mountProblems[slot] = "the same file is in drive " + std::to_string(kFirstDevice + other);
        return;
      }
    }
  }
  drives[slot] = CreateDrive(path);
  if (drives[slot] && !drives[slot]->ready) {
    mountProblems[slot] = drives[slot]->openError;
  } else if (!drives[slot] && path != nullptr && path[0] != 0 && DetectFileType(path) == FileKind::NotMountable) {
    // What the file lacks to be an image says most about a disk cut short.
    DiskImage image;
    std::string problem;
    image.Open(path, DiskImage::Access::ReadOnly, problem);
    mountProblems[slot] = problem.empty() ? "not a disk image or archive" : "not a disk image or archive: " + problem;
  }
}

// A transfer may be under way when the user swaps a disk between two frames;
// the bus must not keep talking to the drive that is gone.
void SerialBus::EmptySlot(int slot) {
  EmulatedDrive* drive = drives[slot].get();
  if (drive == nullptr) return;
  if (listener == drive) {
    listener = nullptr;
    listenerActive = false;
  }
  if (talker == drive) {
    talker = nullptr;
    talkerActive = false;
  }
  drives[slot].reset();
  mountProblems[slot].clear();
}


std::unique_ptr<EmulatedDrive> SerialBus::CreateDrive(const char* path) {
  switch (DetectFileType(path)) {
    case FileKind::DiskImage:
      return std::make_unique<DiskImageDrive>(*this, path);
    case FileKind::Archive:
      return std::make_unique<ArchiveDrive>(*this, path);
    case FileKind::NotMountable:
      break;
  }
  return nullptr;
}

SerialBus::FileKind SerialBus::DetectFileType(const char* path) {
  if (path == nullptr || path[0] == 0) return FileKind::NotMountable;
  // Directories are not mountable, and neither is anything else that is not
  // a plain file: opening a FIFO would block the emulation.
  struct stat info {};
  if (stat(path, &info) == 0 && !S_ISREG(info.st_mode)) return FileKind::NotMountable;

  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return FileKind::NotMountable;
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  uint8_t header[kHeaderSize] = {};
  const size_t got = std::fread(header, 1, sizeof(header), file);
  (void)got;  // a short file leaves the rest of the header zero
  std::fclose(file);

  if (IsDiskImage(path, header, size)) return FileKind::DiskImage;
  if (IsArchive(path, header, size)) return FileKind::Archive;
  return FileKind::NotMountable;
}

bool SerialBus::IsDiskImage(const char*, const uint8_t* header, long size) {
  return DiskImage::LooksLikeImage(header, kHeaderSize, size);
}

bool SerialBus::IsArchive(const char*, const uint8_t* header, long) {
  return DetectArchiveKind(header) != ArchiveKind::None;
}

}  // namespace kolvo
