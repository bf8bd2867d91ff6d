#include "frontend/browser.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "drives/disk_image.h"
#include "drives/dos_file_system.h"

namespace kolvo {

namespace {

constexpr int kDiskNameOffset = 0x90;
// As many directory blocks as the drive's listing shows.
constexpr int kListedDirectoryBlocks = DosFileSystem::kMaxDirectoryBlocks + 1;

bool EndsWith(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  const std::string_view tail = name.substr(name.size() - ending.size());
  for (size_t i = 0; i < ending.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ending[i]) return false;
  }
  return true;
}

bool IsFolder(const std::string& hostFolder, const dirent& item) {
  if (item.d_type == DT_DIR) return true;
  if (item.d_type != DT_UNKNOWN && item.d_type != DT_LNK) return false;
  struct stat info {};
  const std::string path = hostFolder + "/" + item.d_name;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A folder's listing is read up to this many items.
constexpr size_t kMaxFolderItems = 100'000;

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Names in the order people sort them: case ignored, and runs of digits by
// their value, so that "disk 2" comes before "disk 10".
int CompareNames(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      size_t endA = i, endB = j;
      while (endA < a.size() && IsDigit(a[endA])) ++endA;
      while (endB < b.size() && IsDigit(b[endB])) ++endB;
      // Leading zeros do not count; then the longer run is the larger number.
      size_t startA = i, startB = j;
      while (startA + 1 < endA && a[startA] == '0') ++startA;
      while (startB + 1 < endB && b[startB] == '0') ++startB;
      if (endA - startA != endB - startB) return endA - startA < endB - startB ? -1 : 1;
      const int digits = a.substr(startA, endA - startA).compare(b.substr(startB, endB - startB));
      if (digits != 0) return digits;
      i = endA;
      j = endB;
      continue;
    }
    const char x = FoldCase(a[i]), y = FoldCase(b[j]);
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  // Equal but for case or zeros: a fixed order all the same.
  return a.compare(b);
}

// Folders first, then the files, each by name.
bool ListedBefore(const BrowserEntry& a, const BrowserEntry& b) {
  const bool folderA = a.kind == EntryKind::Folder, folderB = b.kind == EntryKind::Folder;
  if (folderA != folderB) return folderA;
  return CompareNames(a.name, b.name) < 0;
}

}  // namespace

EntryKind BrowserKindForName(std::string_view name, int browserMode) {
  if (browserMode == kBrowseSnapshots) return EndsWith(name, ".fss") ? EntryKind::Snapshot : EntryKind::None;
  if (EndsWith(name, ".d64")) return EntryKind::DiskImage;
  if (EndsWith(name, ".t64")) return EntryKind::TapeArchive;
  if (EndsWith(name, ".prg")) return EntryKind::Program;
  return EntryKind::None;
}

EntryKind StartKindForName(std::string_view name) {
  if (EndsWith(name, ".d64") || EndsWith(name, ".x64")) return EntryKind::DiskImage;
  if (EndsWith(name, ".t64") || EndsWith(name, ".lnx") || EndsWith(name, ".p00")) return EntryKind::TapeArchive;
  if (EndsWith(name, ".prg")) return EntryKind::Program;
  if (EndsWith(name, ".fss")) return EntryKind::Snapshot;
  return EntryKind::None;
}

bool ScanDirectory(const CardRoot& card, std::string& currentPath, int browserMode,
                   std::vector<BrowserEntry>& entries) {
  entries.clear();
  // The plain form, so that "../" parts disappear.
  const std::string normal = CardRoot::Normalize(currentPath);
  const std::string plain = std::string("sdmc:") + normal + (normal == "/" ? "" : "/");
  if (plain.size() >= kPathCapacity) return false;
  currentPath = plain;

  std::string hostFolder;
  if (!card.Resolve(normal, hostFolder)) return false;
  DIR* folder = opendir(hostFolder.c_str());
  if (folder == nullptr) return false;

  // Everything is read before the list is cut to its places, so that a
  // large folder shows its first names in order rather than whichever the
  // file system gives first.
  while (const dirent* item = readdir(folder)) {
    if (entries.size() >= kMaxFolderItems) break;
    const std::string_view name = item->d_name;
    if (name == "." || name == ".." || name.substr(0, 2) == "._") continue;
    BrowserEntry entry;
    if (IsFolder(hostFolder, *item)) {
      entry.kind = EntryKind::Folder;
      // Room for the "/" and the NUL.
      entry.cut = name.size() > kNameSlot - 2;
      entry.name = std::string(name.substr(0, kNameSlot - 2)) + "/";
    } else {
      entry.kind = BrowserKindForName(name, browserMode);
      if (entry.kind == EntryKind::None) continue;
      entry.cut = name.size() > kNameSlot - 1;
      entry.name = std::string(name.substr(0, kNameSlot - 1));
    }
    entries.push_back(std::move(entry));
  }
  closedir(folder);
  std::sort(entries.begin(), entries.end(), ListedBefore);
  if (normal != "/") entries.insert(entries.begin(), {"../", EntryKind::Folder, false});
  if (entries.size() > static_cast<size_t>(kMaxBrowserEntries)) entries.resize(kMaxBrowserEntries);
  return true;
}

bool ReadDiskDirectory(const std::string& hostPath, DiskDirectory& directory) {
  directory = DiskDirectory();
  DiskImage image;
  std::string error;
  if (!image.Open(hostPath, DiskImage::Access::ReadOnly, error)) return false;
  uint8_t block[DiskImage::kBlockSize];
  if (image.ReadSector(DiskImage::kDirectoryTrack, 0, block) != ErrorOk) return false;
  for (size_t i = 0; i < directory.diskName.size(); ++i) {
    const uint8_t c = block[kDiskNameOffset + i];
    directory.diskName[i] = c == 0xA0 ? 0 : c;
  }
  // The blocks LOAD"$" lists, in the order of their links; a chain that
  // loops or leads off the disk ends where it goes wrong.
  DirectoryWalker walker(image, kListedDirectoryBlocks, DirectoryWalker::Repeats::Stop);
  while (directory.count < DiskDirectory::kMaxFiles && walker.Next(block)) {
    for (int slot = 0; slot < 8 && directory.count < DiskDirectory::kMaxFiles; ++slot) {
      const uint8_t* entry = block + 32 * slot;
      if (entry[2] == 0) continue;
      DiskFileEntry& file = directory.files[directory.count++];
      file.type = entry[2];
      for (int i = 0; i < 16; ++i) file.name[i] = entry[5 + i] == 0xA0 ? 0 : entry[5 + i];
      file.blocks = static_cast<uint16_t>(entry[30] | entry[31] << 8);
    }
  }
  return directory.count > 0;
}

std::string_view ScrolledName(std::string_view name, size_t width, uint64_t elapsed) {
  if (name.size() <= width) return name;
  const uint64_t travel = name.size() - width;
  uint64_t phase = elapsed % (2 * kScrollRest + 2 * travel * kScrollStep);
  uint64_t offset;
  if (phase < kScrollRest) {
    offset = 0;
  } else if ((phase -= kScrollRest) < travel * kScrollStep) {
    offset = phase / kScrollStep;
  } else if ((phase -= travel * kScrollStep) < kScrollRest) {
    offset = travel;
  } else {
    offset = travel - (phase - kScrollRest) / kScrollStep;
  }
  return name.substr(static_cast<size_t>(offset), width);
}

int FirstProgramRow(const DiskDirectory& directory) {
  for (int row = 0; row < directory.count; ++row) {
    if ((directory.files[row].type & 3) == 2) return row;
  }
  return -1;
}

const char* FileTypeName(uint8_t type) {
  static constexpr const char* kNames[] = {"DEL", "SEQ", "PRG", "USR"};
  return kNames[type & 3];
}

std::string LoadCommandFor(const DiskFileEntry& file) {
  std::string name;
  for (uint8_t c : file.name) {
    if (c == 0) break;
    if (c == '"' || c < 0x20 || (c >= 0x80 && c < 0xA0)) {
      name += '*';
      break;
    }
    name += static_cast<char>(c);
  }
  if (name.empty()) name = "*";
  return "LOAD\"" + name + "\",8\rRUN\r";
}

}  // namespace kolvo
