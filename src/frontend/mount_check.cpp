/*
 * Tries the file the way its detected kind calls for, opening a disk image read-only or reading an
 * archive, and hands back the opener's own verdict and message; whatever was read is dropped on
 * return.
 */
#include "frontend/mount_check.h"

#include <cstdint>
#include <vector>

#include "drives/archive_formats.h"
#include "drives/disk_image.h"
#include "drives/serial_bus.h"

namespace kolvo {

bool CheckDriveFile(const std::string& path, std::string& problem) {
  switch (SerialBus::DetectFileType(path.c_str())) {
    case SerialBus::FileKind::DiskImage: {
      DiskImage image;
      return image.Open(path, DiskImage::Access::ReadOnly, problem);
    }
    case SerialBus::FileKind::Archive: {
      std::vector<uint8_t> bytes;
      ArchiveContents contents;
      return ReadArchive(path.c_str(), bytes, contents, problem);
    }
    case SerialBus::FileKind::NotMountable:
      break;
  }
  problem = "neither a disk image nor a T64, LYNX or P00 archive";
  return false;
}

}  // namespace kolvo
