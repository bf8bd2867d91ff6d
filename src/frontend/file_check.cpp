/*
 * Finds the first reason a chosen file cannot be mounted, started or written. A file for a drive
 * is tested from the general to the specific: its ending, then stat and a first read, then its
 * contents. Past the list of unsupported endings, the contents decide whether it can be mounted,
 * and the name merely picks the wording of a refusal. StartFileProblem hands disk images and tape
 * archives to DriveFileProblem and checks programs and snapshots itself. The size and header that
 * PlainFileProblem fills may be used only once it has returned an empty string.
 */
#include "frontend/file_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "drives/serial_bus.h"
#include "frontend/mount_check.h"

namespace kolvo {

namespace {

constexpr long kD64Size = 174'848;
constexpr long kD64WithErrorsSize = 175'531;
constexpr long kD64FortyTracksSize = 196'608;
constexpr long kD64FortyTracksWithErrorsSize = 197'376;
constexpr uint8_t kX64Signature[6] = {0x43, 0x15, 0x41, 0x64, 0x01, 0x02};
constexpr long kX64HeaderSize = 64;
constexpr char kSnapshotMagic[] = "KolvoSnapshot";

// Changes ASCII letters alone, whatever the locale, so the bytes of a UTF-8 name pass through
// intact.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string Ending(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "games.d64/readme" has no ending, while
  // "games/Disk.D64" gives ".d64".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(std::string_view(path).substr(dot));
}

std::string Thousands(long value) {
  std::string digits = std::to_string(value);
  // Going from the right keeps the positions still to come valid after each insertion: 1234567
  // becomes 1234,567 at i = 4, then 1,234,567 at i = 1.
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
  return digits;
}

// What the common cases have in common: there, a plain file, readable and
// not empty. Fills the size and the first bytes.
std::string PlainFileProblem(const std::string& path, long& size, uint8_t* header, size_t headerSize) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return "a folder, not a file";
  // Pipes must be turned away before fopen, since opening one for reading can block until
  // something writes to it.
  if (!S_ISREG(info.st_mode)) return "not a plain file";
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::string("cannot read it: ") + std::strerror(errno);
  // A file shorter than the header leaves the rest zero, so callers can compare the whole buffer
  // without meeting uninitialised bytes.
  std::memset(header, 0, headerSize);
  const size_t got = std::fread(header, 1, headerSize, file);
  // The error state has to be taken before fclose, which ends the stream's life.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return "cannot read it";
  size = static_cast<long>(info.st_size);
  if (size == 0 || got == 0) return "the file is empty";
  return "";
}

// Kinds of file people have that this machine has no drive for.
const char* UnsupportedKind(const std::string& ending) {
  static constexpr struct {
    const char* ending;
    const char* problem;
  } kKinds[] = {
      {".d81", "a D81 image (a 1581 disk), which the 1541 cannot read; D64 and X64 images are supported"},
      {".d71", "a D71 image (a 1571 disk), which the 1541 cannot read; D64 and X64 images are supported"},
      {".d80", "a D80 image (an 8050 disk), which the 1541 cannot read; D64 and X64 images are supported"},
      {".d82", "a D82 image (an 8250 disk), which the 1541 cannot read; D64 and X64 images are supported"},
      {".g64", "a G64 image (raw GCR tracks), which is not supported; D64 and X64 images are"},
      {".nib", "a NIB image (raw disk dump), which is not supported; D64 and X64 images are"},
      {".tap", "a TAP file (a cassette recording), which is not supported; T64 archives are"},
      {".crt", "a cartridge image, which is not supported"},
      {".zip", "a ZIP archive: unpack it first"},
      {".gz", "a compressed file: unpack it first"},
  };
  for (const auto& kind : kKinds) {
    if (ending == kind.ending) return kind.problem;
  }
  return nullptr;
}

std::string D64SizeProblem(long size) {
  if (size < kD64Size) {
    return "cut short: " + Thousands(size) + " bytes, where a D64 image has at least " + Thousands(kD64Size);
  }
  if (size > kD64FortyTracksWithErrorsSize) {
    return "too large for a D64 image: " + Thousands(size) + " bytes, at most " +
           Thousands(kD64FortyTracksWithErrorsSize);
  }
  return Thousands(size) + " bytes is no D64 image size (174,848 or 196,608 bytes, or 175,531 or 197,376 " +
         "with error bytes)";
}

// An X64 header passes the bus's check by its signature alone; the drive
// also needs a track count it knows and the blocks the header promises.
std::string X64Problem(const uint8_t* header, long size) {
  const int tracks = header[7];
  if (tracks < 35 || tracks > 40) {
    return "the X64 header gives " + std::to_string(tracks) + " tracks; 35 to 40 are possible";
  }
  // Each track past 35 adds 17 blocks of 256 bytes, so 35 tracks need 64 + 683 * 256 = 174,912
  // bytes and 40 need 64 + 768 * 256 = 196,672. A longer file passes, which leaves room for data
  // after the blocks.
  const long blocks = 683 + 17L * (tracks - 35);
  const long expected = kX64HeaderSize + blocks * 256;
  if (size < expected) {
    return "X64 image cut short: " + Thousands(size) + " bytes of " + Thousands(expected);
  }
  return "";
}

}  // namespace

std::string DriveFileProblem(const std::string& path) {
  const std::string ending = Ending(path);
  // The ending is tested before the file is touched, so "game.zip" gets the advice to unpack it
  // even if no such file exists.
  if (const char* unsupported = UnsupportedKind(ending)) return unsupported;
  long size = 0;
  uint8_t header[kX64HeaderSize];
  std::string problem = PlainFileProblem(path, size, header, sizeof header);
  if (!problem.empty()) return problem;
  // Taken from the bytes, not the name, so an X64 image called "disk.d64" still has its header
  // checked below.
  const bool x64 = std::memcmp(header, kX64Signature, sizeof kX64Signature) == 0;
  switch (SerialBus::DetectFileType(path.c_str())) {
    case SerialBus::FileKind::DiskImage:
    case SerialBus::FileKind::Archive: {
      if (x64) {
        problem = X64Problem(header, size);
        if (!problem.empty()) return problem;
      }
      // Read as its drive reads it, so that what the drive would refuse is
      // named now.
      std::string fault;
      return CheckDriveFile(path, fault) ? "" : fault;
    }
    case SerialBus::FileKind::NotMountable:
      break;
  }
  // From here on the file is known not to be mountable: the ending just selects the most helpful
  // wording, and no path below returns an empty string.
  if (ending == ".x64") return "no X64 header (the file does not begin with the X64 signature)";
  if (ending == ".t64" || ending == ".lnx" || ending == ".p00") {
    return "not a T64, LYNX or P00 archive (its header is none of theirs)";
  }
  if (ending == ".prg") return "a program file, not a disk image: start it instead";
  if (ending == ".fss") return "a snapshot, not a disk image: load it instead";
  if (ending == ".d64") return D64SizeProblem(size);
  return "neither a disk image (D64, X64) nor an archive (T64, LYNX, P00)";
}

std::string StartFileProblem(const std::string& path, EntryKind kind) {
  if (kind == EntryKind::None) {
    if (const char* unsupported = UnsupportedKind(Ending(path))) return unsupported;
    return "not a disk image, tape archive, program or snapshot (D64, X64, T64, LNX, P00, PRG or FSS by its name)";
  }
  if (kind == EntryKind::DiskImage || kind == EntryKind::TapeArchive) return DriveFileProblem(path);
  long size = 0;
  // The minus 1 leaves out the terminating NUL of the literal, so 13 bytes are read and compared.
  uint8_t header[sizeof kSnapshotMagic - 1];
  const std::string problem = PlainFileProblem(path, size, header, sizeof header);
  if (!problem.empty()) return problem;
  // Two bytes of load address and at least one of program: a size of 2 is refused, 3 passes.
  if (kind == EntryKind::Program && size < 3) return "too short for a program file (no bytes after the load address)";
  if (kind == EntryKind::Snapshot && std::memcmp(header, kSnapshotMagic, sizeof header) != 0) {
    return "not a snapshot of this emulator (it does not begin with KolvoSnapshot)";
  }
  return "";
}

std::string OutputFileProblem(const std::string& path) {
  if (path.empty()) return "no file name given";
  struct stat info {};
  // An existing file needs write permission itself and its folder is not tested; when stat fails,
  // for whatever reason, the folder decides.
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return "a folder, not a file";
    if (access(path.c_str(), W_OK) != 0) return std::string("cannot be replaced: ") + std::strerror(errno);
    return "";
  }
  const size_t slash = path.find_last_of('/');
  // "out.prg" gives ".", "/out.prg" gives "/" (the substring would be empty), and "saves/out.prg"
  // gives "saves".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (stat(folder.c_str(), &info) != 0) return "the folder " + folder + " does not exist";
  if (!S_ISDIR(info.st_mode)) return folder + " is not a folder";
  // Creating a name in a folder takes both write and search permission on it.
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return "cannot write into the folder " + folder + ": " + std::strerror(errno);
  }
  return "";
}

}  // namespace kolvo
