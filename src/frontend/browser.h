#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/console/card.h"
#include "machine/tick_source.h"

namespace kolvo {

// What a file in the browser (or a file named on the command line) is.
enum class EntryKind : uint8_t {
  None = 0,
  DiskImage = 1,
  Program = 2,
  Snapshot = 3,
  Folder = 4,
  TapeArchive = 5,
};

// 0: disk images, tape archives and programs; 1: snapshots.
inline constexpr int kBrowseImages = 0;
inline constexpr int kBrowseSnapshots = 1;

inline constexpr int kMaxBrowserEntries = 1001;  // "../" included
inline constexpr size_t kNameSlot = 255;         // bytes of a name, its NUL included
inline constexpr size_t kPathCapacity = 256;     // bytes of currentPath, its NUL included
inline constexpr std::string_view kCardRootPath = "sdmc:/";

struct BrowserEntry {
  std::string name;  // bare name; a folder's ends in "/"
  EntryKind kind = EntryKind::None;
  // The name did not fit its slot: it is shown cut and cannot be opened.
  bool cut = false;
};

// The kind a name has in the browser by its ending (any case), or None.
EntryKind BrowserKindForName(std::string_view name, int browserMode);
// The kind of a file started from outside the browser (command line, a file
// dropped on the window): also X64 images and the other archive formats.
EntryKind StartKindForName(std::string_view name);

// Lists the card folder `currentPath` ("sdmc:/..." ending in "/"): first
// "../" below the root, then the folders and then the files of the mode,
// each sorted by name (case ignored, numbers by value). currentPath comes
// back in its plain form. False when the folder cannot be opened (the
// entries are then empty). At most kMaxBrowserEntries, the first in that
// order; names longer than a slot are cut.
bool ScanDirectory(const CardRoot& card, std::string& currentPath, int browserMode,
                   std::vector<BrowserEntry>& entries);

// The part of a name longer than its row that the row shows `elapsed`
// console ticks after the entry was selected: the name scrolls through the
// row and back, resting a second at each end.
inline constexpr uint64_t kScrollRest = kTicksPerSecond;
inline constexpr uint64_t kScrollStep = kScrollRest / 6;
std::string_view ScrolledName(std::string_view name, size_t width, uint64_t elapsed);

// The files of a D64 image (or an X64 image, behind its header).
struct DiskFileEntry {
  std::array<uint8_t, 16> name{};  // PETSCII, ends at the first 0
  uint16_t blocks = 0;
  uint8_t type = 0;
};
struct DiskDirectory {
  static constexpr int kMaxFiles = 48;
  std::array<uint8_t, 16> diskName{};
  std::array<DiskFileEntry, kMaxFiles> files{};
  int count = 0;
};

// Reads the disk name and the directory entries of a D64 or X64 image,
// following the directory's chain of blocks from 18/1 as the drive's
// listing does. True when at least one file is listed; false too for a file
// that is not a whole disk image.
bool ReadDiskDirectory(const std::string& hostPath, DiskDirectory& directory);
// The first row whose type is PRG, or -1.
int FirstProgramRow(const DiskDirectory& directory);
// "DEL", "SEQ", "PRG" or "USR" by the two low bits of the type byte.
const char* FileTypeName(uint8_t type);

// The command that loads and runs a file of the disk: LOAD"NAME",8 RUN. A
// name holding a quote or a control code could type more than a load, so
// it is cut there and ended with the "*" pattern.
std::string LoadCommandFor(const DiskFileEntry& file);

}  // namespace kolvo
