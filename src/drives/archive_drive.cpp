/*
 * Presents the files of an archive held in memory as a read-only disk drive. OpenArchive fills the
 * archive bytes and the list of entries whose offsets point into them. Open then copies a whole
 * file, or a directory listing made by BuildListing, into the channel's buffer, and Read hands
 * that out byte by byte. Refusals are mostly reported through SetError, not through the return
 * value of Open. Commands that would change the disk only look names up to choose the right error.
 */
#include "drives/archive_drive.h"

#include <cstring>

#include "drives/serial_bus.h"

namespace kolvo {

namespace {

constexpr int kListingLine = 32;
constexpr uint8_t kListingHeader[7] = {0x01, 0x04, 0x01, 0x01, 0x00, 0x00, 0x12};
// Indexed by an entry's type, so the order must follow FileDel to FileRel.
constexpr const char* kTypeNames[] = {"DEL", "SEQ", "PRG", "USR", "REL"};

bool HasWildcard(const uint8_t* name, int length) {
  for (int i = 0; i < length; ++i) {
    if (name[i] == '*' || name[i] == '?') return true;
  }
  return false;
}

// "0:NAME" names the same file as "NAME": the drive number is dropped.
void DropDrivePrefix(const uint8_t*& name, int& length) {
  // Everything up to the first colon goes, whatever it is; a name without a colon stays unchanged.
  // "0:GAME" with length 6 becomes "GAME" with length 4.
  for (int i = 0; i < length; ++i) {
    if (name[i] == ':') {
      name += i + 1;
      length -= i + 1;
      return;
    }
  }
}

}  // namespace

ArchiveDrive::ArchiveDrive(SerialBus& owner, const char* path) : EmulatedDrive(owner) {
  // Runs first so that the channels and the DOS message are set up even if the archive is refused.
  Reset();
  ready = OpenArchive(path);
}

ArchiveDrive::~ArchiveDrive() = default;

bool ArchiveDrive::OpenArchive(const char* path) {
  ArchiveContents contents;
  // The bytes go straight into archive, while kind, fileList and dirTitle change only on success.
  // After a failure archiveOpen keeps Open away from older entries, whose offsets no longer fit
  // the emptied archive.
  archiveOpen = ReadArchive(path, archive, contents, problem);
  if (!archiveOpen) {
    // A file that could be read but not parsed has left its bytes here.
    archive.clear();
    openError = problem;
    return false;
  }
  problem.clear();
  kind = contents.kind;
  fileList = std::move(contents.fileList);
  std::memcpy(dirTitle, contents.dirTitle, sizeof dirTitle);
  // Ends the title for readers that stop at a zero, even when all 16 characters are used.
  dirTitle[16] = 0;
  return true;
}

void ArchiveDrive::CloseDataChannels() {
  for (int channel = 0; channel < kDataChannels; ++channel) Close(channel);
}

void ArchiveDrive::Reset() {
  CloseDataChannels();
  commandLength = 0;
  SetError(ErrorDosVersion, 0, 0);
}

bool ArchiveDrive::MatchArchiveName(const uint8_t* pattern, int length, const ArchiveEntry& entry) {
  for (int i = 0; i < length; ++i) {
    if (pattern[i] == '*') return true;
    // Skipped before the length test, which is how "GAME?" also matches "GAME".
    if (pattern[i] == '?') continue;
    if (i >= entry.nameLength || pattern[i] != entry.name[i]) return false;
  }
  // Without a "*" the pattern must cover the whole name: "GAM" does not match "GAME". An empty
  // pattern matches only an empty name.
  return length >= entry.nameLength;
}

// The first match in archive order wins, so a later entry with the same name cannot be reached by
// that name.
int ArchiveDrive::FindArchiveFile(const uint8_t* pattern, int length) const {
  for (size_t index = 0; index < fileList.size(); ++index) {
    if (MatchArchiveName(pattern, length, fileList[index])) return static_cast<int>(index);
  }
  return -1;
}

uint8_t ArchiveDrive::Open(int channel, const uint8_t* name, int length) {
  SetError(ErrorOk, 0, 0);
  if (channel == kCommandChannel) {
    ExecuteCommand(name, length);
    return StatusOk;
  }
  if (channel < 0 || channel >= kDataChannels) return StatusOk;
  // Closing before any check means that a refused open leaves the channel empty, and Read then
  // reports a timeout instead of the previous file's bytes.
  Close(channel);
  if (length > 0 && name[0] == '#') {
    // No buffer of a drive's memory to give out.
    SetError(ErrorNoChannel, 0, 0);
    return StatusOk;
  }
  if (!archiveOpen) {
    SetError(ErrorDriveNotReady, 0, 0);
    return StatusOk;
  }
  if (length > 0 && name[0] == '$') {
    BuildListing(channel, name + 1, length - 1);
    return StatusOk;
  }

  ParsedFileName parsed;
  ParseFileName(name, length, parsed);
  int type = parsed.type;
  int mode = parsed.mode;
  // By Commodore convention channel 0 loads and channel 1 saves, so the channel number itself
  // becomes the mode and overrides the one in the name.
  if (channel == 0 || channel == 1) {
    mode = channel;
    if (type == FileDel) type = FilePrg;
  }
  if (mode == ModeWrite || mode == ModeAppend) {
    SetError(HasWildcard(parsed.name, parsed.length) ? ErrorSyntax33 : ErrorWriteProtect, 0, 0);
    return StatusOk;
  }
  // This is the type asked for in the name. The type of the entry found is not compared with it.
  if (type == FileRel) {
    SetError(ErrorUnimplemented, 0, 0);
    return StatusOk;
  }
  const int index = FindArchiveFile(parsed.name, parsed.length);
  if (index < 0) {
    SetError(ErrorFileNotFound, 0, 0);
    return StatusOk;
  }

  // The parser checked that offset and size lie inside the archive.
  const ArchiveEntry& entry = fileList[static_cast<size_t>(index)];
  std::vector<uint8_t>& data = channelData[channel];
  // T64 keeps the load address in its directory; the others store it with
  // the data.
  if (kind == ArchiveKind::T64) data.assign(entry.loadAddress, entry.loadAddress + 2);
  const uint8_t* stored = archive.data() + entry.offset;
  // Appends, which relies on the buffer being empty after Close, or holding just the load address
  // for T64. A T64 entry of 100 bytes is delivered as 102.
  data.insert(data.end(), stored, stored + entry.size);
  channelPosition[channel] = 0;
  return StatusOk;
}

void ArchiveDrive::BuildListing(int channel, const uint8_t* pattern, int length) {
  // "$0" asks for the whole directory of drive 0; without this it would list only a file named
  // "0".
  if (length == 1 && pattern[0] == '0') length = 0;
  DropDrivePrefix(pattern, length);

  std::vector<uint8_t>& out = channelData[channel];
  out.assign(kListingHeader, kListingHeader + sizeof kListingHeader);
  out.push_back('"');
  uint8_t title[16];
  std::memset(title, ' ', sizeof title);
  // A shorter title ends at its zero and keeps the blanks behind it, so the quoted title is always
  // 16 wide.
  for (int i = 0; i < 16 && dirTitle[i] != 0; ++i) title[i] = dirTitle[i];
  out.insert(out.end(), title, title + sizeof title);
  for (const char* tail = "\" 00 2A"; *tail != 0; ++tail) out.push_back(static_cast<uint8_t>(*tail));
  out.push_back(0x00);

  for (const ArchiveEntry& entry : fileList) {
    if (length > 0 && !MatchArchiveName(pattern, length, entry)) continue;
    uint8_t line[kListingLine];
    std::memset(line, ' ', sizeof line);
    const size_t blocks = (entry.size + 254) / 254;
    line[0] = 0x01;
    line[1] = 0x01;
    line[2] = static_cast<uint8_t>(blocks);
    line[3] = static_cast<uint8_t>(blocks >> 8);
    // BASIC prints the block count in front of the line, so fewer digits need more blanks to keep
    // the names in one column: 7, 42 and 123 blocks get 3, 2 and 1.
    const int quote = blocks < 10 ? 7 : blocks < 100 ? 6 : 5;
    line[quote] = '"';
    std::memcpy(line + quote + 1, entry.name, static_cast<size_t>(entry.nameLength));
    // The closing quote follows the name directly. The type starts 19 places after the opening
    // quote, which leaves room for a 16-character name, its quote and a blank.
    line[quote + 1 + entry.nameLength] = '"';
    // The range test keeps an unexpected type from indexing past kTypeNames.
    const char* typeName = entry.type >= FileDel && entry.type <= FileRel ? kTypeNames[entry.type] : "???";
    std::memcpy(line + quote + 19, typeName, 3);
    line[31] = 0x00;
    out.insert(out.end(), line, line + sizeof line);
  }

  const uint8_t footerStart[4] = {0x01, 0x01, 0x00, 0x00};
  out.insert(out.end(), footerStart, footerStart + 4);
  for (const char* text = "BLOCKS FREE."; *text != 0; ++text) out.push_back(static_cast<uint8_t>(*text));
  out.insert(out.end(), 13, ' ');
  // The first zero ends the text line; the other two are the null link that ends a BASIC program.
  out.insert(out.end(), 3, 0x00);
  channelPosition[channel] = 0;
}

uint8_t ArchiveDrive::Read(int channel, uint8_t& byte) {
  if (channel == kCommandChannel) return ReadCountedReply(byte);
  if (channel < 0 || channel >= kDataChannels) return StatusReadTimeout;
  const std::vector<uint8_t>& data = channelData[channel];
  size_t& position = channelPosition[channel];
  // Covers both a channel with nothing open and one read to its end; byte is left untouched.
  if (position >= data.size()) return StatusReadTimeout;
  byte = data[position++];
  // The end is reported together with the last byte, not after it. A file of 3 bytes gives
  // StatusOk twice, then StatusEndOfFile, and a timeout on any further read.
  return position == data.size() ? StatusEndOfFile : StatusOk;
}

uint8_t ArchiveDrive::Write(int channel, uint8_t byte, bool eoi) {
  if (channel == kCommandChannel) return CollectCommand(byte, eoi);
  if (channel < 0 || channel >= kDataChannels) return StatusTimeout;
  // A filled buffer means the channel is open for reading. No data byte is stored in either case.
  if (!channelData[channel].empty()) {
    SetError(ErrorWriteProtect, 0, 0);
  } else if (currentError == ErrorOk) {
    // A refused open (write protect, say) keeps its message for the user.
    SetError(ErrorFileNotOpen, 0, 0);
  }
  return StatusTimeout;
}

uint8_t ArchiveDrive::Close(int channel) {
  if (channel == kCommandChannel) {
    // As in Commodore DOS, closing the command channel closes the data channels too. The loop
    // there stays below kDataChannels, so it does not come back to this branch.
    CloseDataChannels();
    commandLength = 0;
    return StatusOk;
  }
  if (channel >= 0 && channel < kDataChannels) {
    // The memory goes too: a channel may have held a large file.
    std::vector<uint8_t>().swap(channelData[channel]);
    channelPosition[channel] = 0;
  }
  return StatusOk;
}

// Writing commands find the archive write-protected once they get as far as
// writing, as a 1541 does with a protected disk: files that are missing or
// exist already are named first.
void ArchiveDrive::CopyFiles(const uint8_t* newName, int newLength, const uint8_t* sources, int sourcesLength) {
  DropDrivePrefix(newName, newLength);
  if (FindArchiveFile(newName, newLength) >= 0) {
    SetError(ErrorFileExists, 0, 0);
    return;
  }
  int start = 0;
  // Runs one step past the text so that its end closes the last name like a comma; the length test
  // comes first, so that position is never read. "A,B" is cut at i = 1 and i = 3.
  for (int i = 0; i <= sourcesLength; ++i) {
    if (i < sourcesLength && sources[i] != ',') continue;
    const uint8_t* source = sources + start;
    int sourceLength = i - start;
    DropDrivePrefix(source, sourceLength);
    if (FindArchiveFile(source, sourceLength) < 0) {
      SetError(ErrorFileNotFound, 0, 0);
      return;
    }
    start = i + 1;
  }
  SetError(ErrorWriteProtect, 0, 0);
}

void ArchiveDrive::RenameFile(const uint8_t* newName, int newLength, const uint8_t* oldName, int oldLength) {
  DropDrivePrefix(newName, newLength);
  DropDrivePrefix(oldName, oldLength);
  // The new name is checked first, so an existing target is reported even if the old file is
  // missing.
  if (FindArchiveFile(newName, newLength) >= 0) {
    SetError(ErrorFileExists, 0, 0);
  } else if (FindArchiveFile(oldName, oldLength) >= 0) {
    SetError(ErrorWriteProtect, 0, 0);
  } else {
    SetError(ErrorFileNotFound, 0, 0);
  }
}

void ArchiveDrive::ScratchFiles(const uint8_t* patterns, int length) {
  int start = 0;
  for (int i = 0; i <= length; ++i) {
    if (i < length && patterns[i] != ',') continue;
    const uint8_t* pattern = patterns + start;
    int patternLength = i - start;
    DropDrivePrefix(pattern, patternLength);
    // One match is enough to refuse the command; the remaining patterns are not looked at.
    if (FindArchiveFile(pattern, patternLength) >= 0) {
      SetError(ErrorWriteProtect, 0, 0);
      return;
    }
    start = i + 1;
  }
  // With no match nothing had to be written, so the reply is the usual one with a count of 0.
  SetError(ErrorFilesScratched, 0, 0);
}

// Unlike Reset, this sets no message of its own. The archive stays loaded in both.
void ArchiveDrive::InitializeDisk() {
  CloseDataChannels();
  commandLength = 0;
}

void ArchiveDrive::NewDisk(const uint8_t*, int, const uint8_t*, int) { SetError(ErrorWriteProtect, 0, 0); }

// The archive is never changed, so there is no block allocation to rebuild and the current message
// stays.
void ArchiveDrive::ValidateDisk() {}

}  // namespace kolvo
