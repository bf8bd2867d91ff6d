#include "frontend/browser.h"

#include <dirent.h>
#include <sys/stat.h>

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

  if (normal != "/") entries.push_back({"../", EntryKind::Folder, false});
  while (const dirent* item = readdir(folder)) {
    if (entries.size() >= static_cast<size_t>(kMaxBrowserEntries)) break;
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
