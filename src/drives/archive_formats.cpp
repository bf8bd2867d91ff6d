#include "drives/archive_formats.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace kolvo {

namespace {

constexpr size_t kHeaderSize = 64;
constexpr size_t kBlockData = 254;

// Tape tools of different ages wrote different signatures; all of them
// begin real T64 files.
constexpr const char* kT64Signatures[] = {"C64S tape file", "C64S tape image file", "C64 tape image file"};
constexpr size_t kT64DirectoryCount = 0x22;
constexpr size_t kT64TapeName = 0x28;
constexpr size_t kT64Directory = 0x40;
constexpr size_t kT64EntrySize = 32;

constexpr const char* kLynxSignature = "USE LYNX";
constexpr size_t kLynxSignatureOffset = 56;
// Where the directory text starts behind the usual BASIC loader.
constexpr size_t kLynxDirectory = 96;

constexpr const char* kP00Signature = "C64File";
constexpr size_t kP00Name = 8;
constexpr size_t kP00Data = 26;

bool HasText(const uint8_t* data, size_t size, size_t at, const char* text) {
  const size_t length = std::strlen(text);
  return at <= size && size - at >= length && std::memcmp(data + at, text, length) == 0;
}

uint16_t Word(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

// Up to 16 name bytes; a zero ends the name, shifted spaces ($A0) pad it on
// disks and in most archives, and T64 writers pad with plain spaces as well.
void TakeName(ArchiveEntry& entry, const uint8_t* bytes, bool spacesPad) {
  int length = 0;
  while (length < 16 && bytes[length] != 0) ++length;
  while (length > 0 && (bytes[length - 1] == 0xA0 || (spacesPad && bytes[length - 1] == ' '))) --length;
  std::memcpy(entry.name, bytes, static_cast<size_t>(length));
  entry.name[length] = 0;
  entry.nameLength = length;
}

void SetTitle(ArchiveContents& contents, const char* title) {
  std::memset(contents.dirTitle, 0, sizeof contents.dirTitle);
  std::memcpy(contents.dirTitle, title, std::strlen(title) < 16 ? std::strlen(title) : 16);
}

// The decimal text of a LYNX directory.
class LynxText {
 public:
  LynxText(const uint8_t* data, size_t size, size_t position) : data_(data), size_(size), position_(position) {}

  bool AtEnd() const { return position_ >= size_; }
  size_t Position() const { return position_; }
  void Skip(size_t count) { position_ = count < size_ - position_ ? position_ + count : size_; }

  void SkipWhitespace() {
    while (position_ < size_ && IsWhitespace(data_[position_])) ++position_;
  }
  // A number of at most nine digits after any whitespace.
  bool Number(int64_t& value) {
    SkipWhitespace();
    value = 0;
    int digits = 0;
    while (position_ < size_ && data_[position_] >= '0' && data_[position_] <= '9') {
      if (++digits > 9) return false;
      value = value * 10 + (data_[position_++] - '0');
    }
    return digits > 0;
  }
  bool Letter(uint8_t& letter) {
    SkipWhitespace();
    if (position_ >= size_) return false;
    letter = data_[position_++];
    return true;
  }
  // Past the next carriage return; false when the text ends first.
  bool SkipLine() {
    while (position_ < size_ && data_[position_] != '\r') ++position_;
    if (position_ >= size_) return false;
    ++position_;
    return true;
  }
  // Blanks and one carriage return: the end of a line whose next line may
  // begin with a name, which may itself begin with a blank.
  void EndLine() {
    while (position_ < size_ && data_[position_] == ' ') ++position_;
    if (position_ < size_ && data_[position_] == '\r') ++position_;
  }

 private:
  static bool IsWhitespace(uint8_t byte) { return byte == ' ' || byte == '\r' || byte == '\n' || byte == '\t'; }

  const uint8_t* data_;
  size_t size_;
  size_t position_;
};

// The directory follows the BASIC loader at the start of the file. Its line
// links lead to the program's end; loaders of other lengths than the usual
// one are found that way.
size_t LynxDirectoryStart(const uint8_t* data, size_t size) {
  if (size < 4) return kLynxDirectory;
  const uint16_t loadAddress = Word(data);
  size_t link = 2;
  for (int line = 0; line < 16; ++line) {
    if (link + 2 > size) break;
    const uint16_t next = Word(data + link);
    if (next == 0) return link + 2;
    // Links lead forward through the program.
    if (next <= loadAddress || static_cast<size_t>(next - loadAddress) + 2 <= link) break;
    link = static_cast<size_t>(next - loadAddress) + 2;
  }
  return kLynxDirectory;
}

}  // namespace

ArchiveKind DetectArchiveKind(const uint8_t header[64]) {
  for (const char* signature : kT64Signatures) {
    if (HasText(header, kHeaderSize, 0, signature)) return ArchiveKind::T64;
  }
  if (HasText(header, kHeaderSize, kLynxSignatureOffset, kLynxSignature)) return ArchiveKind::Lynx;
  if (HasText(header, kHeaderSize, 0, kP00Signature)) return ArchiveKind::P00;
  return ArchiveKind::None;
}

bool ParseT64(const uint8_t* data, size_t size, ArchiveContents& contents, std::string& problem) {
  contents = ArchiveContents();
  if (size < kT64Directory) {
    problem = "too short for a T64 archive (" + std::to_string(size) + " bytes; its header alone has 64)";
    return false;
  }
  contents.kind = ArchiveKind::T64;
  std::memcpy(contents.dirTitle, data + kT64TapeName, 16);
  size_t count = Word(data + kT64DirectoryCount);
  if (count == 0) count = 1;

  int outside = 0;
  for (size_t k = 0; k < count && contents.fileList.size() < ArchiveContents::kMaxEntries; ++k) {
    const size_t at = kT64Directory + k * kT64EntrySize;
    // A directory that claims more entries than the file holds ends there.
    if (at + kT64EntrySize > size) break;
    const uint8_t* raw = data + at;
    if (raw[0] != 1) continue;
    const size_t offset = raw[8] | raw[9] << 8 | raw[10] << 16 | static_cast<size_t>(raw[11]) << 24;
    if (offset >= size) {
      ++outside;
      continue;
    }
    ArchiveEntry entry;
    TakeName(entry, raw + 16, true);
    entry.loadAddress[0] = raw[2];
    entry.loadAddress[1] = raw[3];
    // An end address of $0000 stands for $10000. Many writers stored a wrong
    // end address; the data cannot reach past the end of the file.
    entry.size = static_cast<uint16_t>(Word(raw + 4) - Word(raw + 2));
    if (entry.size > size - offset) entry.size = size - offset;
    entry.offset = offset;
    contents.fileList.push_back(entry);
  }
  if (contents.fileList.empty()) {
    problem = outside > 0 ? "every file of the T64 directory starts beyond the end of the archive"
                          : "the T64 directory lists no files";
    return false;
  }
  return true;
}

bool ParseLynx(const uint8_t* data, size_t size, ArchiveContents& contents, std::string& problem) {
  contents = ArchiveContents();
  contents.kind = ArchiveKind::Lynx;
  SetTitle(contents, "LYNX ARCHIVE    ");
  LynxText text(data, size, 0);
  text.Skip(LynxDirectoryStart(data, size));

  int64_t directoryBlocks = 0;
  int64_t files = 0;
  if (!text.Number(directoryBlocks)) {
    problem = "the LYNX directory does not begin with its size";
    return false;
  }
  if (!text.SkipLine()) {
    problem = "the LYNX directory ends inside its first line";
    return false;
  }
  if (!text.Number(files)) {
    problem = "the LYNX directory does not give its number of files";
    return false;
  }
  text.EndLine();

  // Positions are computed in 64 bits from at most nine digits each, so no
  // sum below can overflow before it is compared with the size.
  int64_t offset = directoryBlocks * static_cast<int64_t>(kBlockData);
  for (int64_t k = 0; k < files && contents.fileList.size() < ArchiveContents::kMaxEntries; ++k) {
    if (offset >= static_cast<int64_t>(size)) break;
    if (size - text.Position() < 16) break;
    ArchiveEntry entry;
    TakeName(entry, data + text.Position(), false);
    text.Skip(16);
    int64_t blocks = 0;
    int64_t lastBlock = 0;
    uint8_t letter = 0;
    if (!text.Number(blocks) || !text.Letter(letter) || !text.Number(lastBlock)) break;
    text.EndLine();
    switch (letter) {
      case 'R': entry.type = 4; break;
      case 'S': entry.type = 1; break;
      case 'U': entry.type = 3; break;
      default: entry.type = 2; break;
    }
    const int64_t stored = (blocks - 1) * static_cast<int64_t>(kBlockData) + lastBlock - 1;
    entry.offset = static_cast<size_t>(offset);
    offset += blocks * static_cast<int64_t>(kBlockData);
    // A file without bytes cannot be loaded; the last one is often cut short.
    if (stored <= 0) continue;
    entry.size = static_cast<size_t>(stored) < size - entry.offset ? static_cast<size_t>(stored) : size - entry.offset;
    entry.loadAddress[0] = data[entry.offset];
    entry.loadAddress[1] = entry.size >= 2 ? data[entry.offset + 1] : 0;
    contents.fileList.push_back(entry);
  }
  if (contents.fileList.empty()) {
    problem = files == 0 ? "the LYNX directory lists no files" : "no file of the LYNX directory has data in the archive";
    return false;
  }
  return true;
}

bool ParseP00(const uint8_t* data, size_t size, ArchiveContents& contents, std::string& problem) {
  contents = ArchiveContents();
  // The header and a load address at least.
  if (size < kP00Data + 2) {
    problem = "too short for a P00 file (" + std::to_string(size) + " bytes; the header and load address take 28)";
    return false;
  }
  contents.kind = ArchiveKind::P00;
  SetTitle(contents, ".P00 FILE       ");
  ArchiveEntry entry;
  TakeName(entry, data + kP00Name, false);
  entry.loadAddress[0] = data[kP00Data];
  entry.loadAddress[1] = data[kP00Data + 1];
  entry.offset = kP00Data;
  entry.size = size - kP00Data;
  contents.fileList.push_back(entry);
  return true;
}

bool ParseArchive(const uint8_t* data, size_t size, ArchiveContents& contents, std::string& problem) {
  uint8_t header[kHeaderSize] = {};
  std::memcpy(header, data, size < kHeaderSize ? size : kHeaderSize);
  switch (DetectArchiveKind(header)) {
    case ArchiveKind::T64: return ParseT64(data, size, contents, problem);
    case ArchiveKind::Lynx: return ParseLynx(data, size, contents, problem);
    case ArchiveKind::P00: return ParseP00(data, size, contents, problem);
    case ArchiveKind::None: break;
  }
  contents = ArchiveContents();
  problem = "not a T64, LYNX or P00 archive";
  return false;
}

bool ReadArchive(const char* path, std::vector<uint8_t>& bytes, ArchiveContents& contents, std::string& problem) {
  bytes.clear();
  contents = ArchiveContents();
  struct stat info {};
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
    problem = "not a file that can be read";
    return false;
  }
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    problem = "cannot be opened for reading";
    return false;
  }
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    problem = "cannot be read";
    return false;
  }
  if (static_cast<unsigned long>(size) > kMaxArchiveSize) {
    std::fclose(file);
    problem = "too large for a tape archive (" + std::to_string(size) + " bytes)";
    return false;
  }
  bytes.resize(static_cast<size_t>(size));
  const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  if (got != bytes.size()) {
    bytes.clear();
    problem = "cannot be read to its end";
    return false;
  }
  return ParseArchive(bytes.data(), bytes.size(), contents, problem);
}

}  // namespace kolvo
