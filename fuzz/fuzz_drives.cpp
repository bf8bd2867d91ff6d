// Feeds damaged disk images and arbitrary traffic through the serial bus and
// the D64 image drive, and the same images through the image reader and its
// directory walk. A validate that succeeds must leave every block the
// directory reaches taken in the map.
//
// Input:
//   byte 0          image kind (see MakeImage)
//   byte 1          number of patches N
//   N x 4 bytes     patch: selector, block, offset, value
//   rest            operations, each an opcode byte and its arguments
//
// After the operations the drive is destroyed (writing its map back) and
// the image must still have the size it started with.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bus_operations.h"
#include "drives/disk_image.h"
#include "drives/disk_image_drive.h"
#include "drives/dos_file_system.h"
#include "drives/serial_bus.h"
#include "machine/machine.h"
#include "settings/settings.h"

namespace {

using kolvo::DiskImageDrive;
using kolvo::Machine;
using kolvo::SerialBus;
using kolvo::Settings;
using Bytes = std::vector<uint8_t>;
using fuzz::Input;

int Sectors(int track) { return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17; }

long Offset(int track, int sector) {
  long block = 0;
  for (int t = 1; t < track; ++t) block += Sectors(t);
  return (block + sector) * 256;
}

// A formatted disk with a multi-block PRG, a SEQ, a locked and an unclosed
// file, and a directory of two blocks: every structure the drive walks.
class Template {
 public:
  explicit Template(int tracks) : image(Offset(tracks + 1, 0), 0) {
    uint8_t* bam = Block(18, 0);
    bam[0] = 18;
    bam[1] = 1;
    bam[2] = 0x41;
    for (int t = 1; t <= 35; ++t) {
      bam[4 * t] = static_cast<uint8_t>(Sectors(t));
      for (int s = 0; s < Sectors(t); ++s) bam[4 * t + 1 + s / 8] |= static_cast<uint8_t>(1 << (s & 7));
    }
    std::memset(bam + 0x90, 0xA0, 0x1B);
    std::memcpy(bam + 0x90, "FUZZ DISK", 9);
    std::memcpy(bam + 0xA2, "FZ", 2);
    std::memcpy(bam + 0xA5, "2A", 2);
    Use(18, 0);
    Use(18, 1);
    Use(18, 4);
    Block(18, 1)[0] = 18;
    Block(18, 1)[1] = 4;
    Block(18, 4)[1] = 0xFF;
    AddFile("FIRST", 0x82, 3000);
    AddFile("SECOND", 0x81, 300);
    AddFile("LOCKED", 0xC2, 600);
    AddFile("OPEN", 0x02, 254);
    for (int i = 0; i < 6; ++i) AddFile("F" + std::to_string(i), 0x82, 10 + 100 * i);
  }

  Bytes image;

 private:
  uint8_t* Block(int track, int sector) { return image.data() + Offset(track, sector); }
  void Use(int track, int sector) {
    uint8_t* bam = Block(18, 0);
    bam[4 * track + 1 + sector / 8] &= static_cast<uint8_t>(~(1 << (sector & 7)));
    --bam[4 * track];
  }
  void AddFile(const std::string& name, uint8_t type, int size) {
    const int blocks = (size + 253) / 254;
    int previousTrack = 0, previousSector = 0, firstTrack = 0, firstSector = 0;
    for (int b = 0; b < blocks; ++b) {
      if (sector_ >= Sectors(track_)) {
        ++track_;
        sector_ = 0;
      }
      if (track_ == 18) ++track_;
      const int t = track_;
      const int s = sector_++;
      Use(t, s);
      if (b == 0) {
        firstTrack = t;
        firstSector = s;
      } else {
        Block(previousTrack, previousSector)[0] = static_cast<uint8_t>(t);
        Block(previousTrack, previousSector)[1] = static_cast<uint8_t>(s);
      }
      const int used = b + 1 < blocks ? 254 : size - b * 254;
      for (int i = 0; i < used; ++i) Block(t, s)[2 + i] = static_cast<uint8_t>(b * 7 + i);
      Block(t, s)[1] = static_cast<uint8_t>(used + 1);
      previousTrack = t;
      previousSector = s;
    }
    uint8_t* entry = Block(18, entries_ < 8 ? 1 : 4) + 32 * (entries_ % 8);
    ++entries_;
    entry[2] = type;
    entry[3] = static_cast<uint8_t>(firstTrack);
    entry[4] = static_cast<uint8_t>(firstSector);
    std::memset(entry + 5, 0xA0, 16);
    std::memcpy(entry + 5, name.data(), name.size());
    entry[30] = static_cast<uint8_t>(blocks);
  }

  int track_ = 1;
  int sector_ = 0;
  int entries_ = 0;
};

const Bytes& TemplateImage(int tracks) {
  static const Template thirtyFive(35);
  static const Template forty(40);
  return tracks == 40 ? forty.image : thirtyFive.image;
}

// Fills `file`, whose storage is kept from run to run.
void MakeImage(Input& input, Bytes& file) {
  const uint8_t kind = input.Next() % 7;
  file.clear();
  switch (kind) {
    case 0: file.assign(TemplateImage(35).begin(), TemplateImage(35).end()); break;
    case 1:
      file.assign(TemplateImage(35).begin(), TemplateImage(35).end());
      file.resize(file.size() + 683, 1);
      break;
    case 2: file.assign(TemplateImage(40).begin(), TemplateImage(40).end()); break;
    case 3:
      file.assign(TemplateImage(40).begin(), TemplateImage(40).end());
      file.resize(file.size() + 768, 1);
      break;
    case 4:
    case 5: {
      // X64: with kind 5 the track count and the length come from the input.
      const uint8_t tracks = kind == 4 ? 35 : input.Next();
      file.assign({0x43, 0x15, 0x41, 0x64, 0x01, 0x02, 0x00, tracks});
      file.resize(64, 0);
      const Bytes& body = TemplateImage(tracks >= 40 ? 40 : 35);
      size_t length = body.size();
      if (kind == 5) length = std::min<size_t>(length, ((input.Next() << 8) | input.Next()) * 16u);
      file.insert(file.end(), body.begin(), body.begin() + static_cast<long>(length));
      break;
    }
    default: {
      // Any bytes at all.
      const size_t length = (input.Next() << 8) | input.Next();
      const Bytes bytes = input.Take(length);
      file.assign(bytes.begin(), bytes.end());
      break;
    }
  }

  const int patches = input.Next();
  for (int i = 0; i < patches && !file.empty(); ++i) {
    const uint8_t selector = input.Next();
    const uint8_t block = input.Next();
    const uint8_t offset = input.Next();
    const uint8_t value = input.Next();
    // Half the patches land on the directory track, where damage matters most.
    const size_t header = (kind == 4 || kind == 5) ? 64 : 0;
    size_t at;
    if (selector & 1) {
      at = header + Offset(18, block % 19) + offset;
    } else {
      at = header + (static_cast<size_t>((selector << 7) | block) * 256 + offset);
    }
    if (kind == 1 || kind == 3) {
      if (selector & 0x80) at = file.size() - 1 - (block % 256);  // error bytes
    }
    if (at < file.size()) file[at] = value;
  }
}

std::string imagePath;
Machine* machine = nullptr;

bool WriteImage(const Bytes& file) {
  std::FILE* out = std::fopen(imagePath.c_str(), "wb");
  if (out == nullptr) return false;
  const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  return std::fclose(out) == 0 && ok;
}

// After a validate that answered "00, OK", no block that the directory or a
// closed file reaches may be free in the map on the image.
void CheckValidatedMap(SerialBus& bus, const Bytes& command) {
  if (command.empty() || command[0] != 'V' || bus.drives[0]->currentError != kolvo::ErrorOk) return;
  kolvo::DiskImage image;
  std::string error;
  if (!image.Open(imagePath, kolvo::DiskImage::Access::ReadOnly, error)) return;
  uint8_t map[kolvo::DiskImage::kBlockSize];
  if (image.ReadSector(18, 0, map) != kolvo::ErrorOk) return;
  std::vector<bool> seen(kolvo::DiskImage::kMaxBlocks);
  auto check = [&](int track, int sector) {
    if (track <= kolvo::DosFileSystem::kBamTracks && (map[4 * track + 1 + sector / 8] & (1 << (sector & 7))) != 0) {
      std::fprintf(stderr, "validate left block %d/%d free, which the directory reaches\n", track, sector);
      std::abort();
    }
  };
  uint8_t block[kolvo::DiskImage::kBlockSize];
  auto follow = [&](int track, int sector) {
    while (image.ValidBlock(track, sector)) {
      const int number = kolvo::DiskImage::FirstBlock(track) + sector;
      if (seen[number]) return;
      seen[number] = true;
      check(track, sector);
      if (image.ReadSector(track, sector, block) != kolvo::ErrorOk) return;
      track = block[0];
      sector = block[1];
    }
  };
  check(18, 0);
  uint8_t directory[kolvo::DiskImage::kBlockSize];
  kolvo::DirectoryWalker walker(image, image.TotalBlocks(), kolvo::DirectoryWalker::Repeats::Stop);
  while (walker.Next(directory)) {
    check(walker.Track(), walker.Sector());
    seen[kolvo::DiskImage::FirstBlock(walker.Track()) + walker.Sector()] = true;
    for (int e = 0; e < 8; ++e) {
      const uint8_t* entry = directory + 32 * e;
      if ((entry[2] & 0x80) == 0) continue;
      follow(entry[3], entry[4]);
      if (entry[21] != 0) follow(entry[21], entry[22]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every run writes a whole image: keep it in memory where there is a
  // memory file system.
  const char* tmp = std::getenv("TMPDIR");
  struct stat shm {};
  const std::string folder = tmp != nullptr ? tmp : stat("/dev/shm", &shm) == 0 ? "/dev/shm" : "/tmp";
  imagePath = folder + "/kolvo-fuzz-drives-" + std::to_string(getpid()) + ".img";
  machine = new Machine();
  for (uint32_t i = 0; i < Machine::kDriveRomSize; ++i) machine->driveRom[i] = static_cast<uint8_t>(i * 3);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  static Bytes file;
  MakeImage(input, file);
  if (!WriteImage(file)) return 0;

  // The disk picker's view of the same file: the image read only, its
  // directory walked as the listing walks it.
  {
    kolvo::DiskImage image;
    std::string error;
    if (image.Open(imagePath, kolvo::DiskImage::Access::ReadOnly, error)) {
      uint8_t block[kolvo::DiskImage::kBlockSize];
      kolvo::DirectoryWalker walker(image, kolvo::DosFileSystem::kMaxDirectoryBlocks + 1,
                                    kolvo::DirectoryWalker::Repeats::Stop);
      while (walker.Next(block)) {
      }
    } else if (error.empty()) {
      std::abort();  // a refusal always says why
    }
  }

  kolvo::CurrentSettings = Settings();
  Settings::SetPath(kolvo::CurrentSettings.DrivePath8, imagePath);
  {
    SerialBus bus(*machine->frontEnd, machine->driveRom.get());
    fuzz::RunOperations(bus, input, imagePath, CheckValidatedMap);
  }

  // Images are changed in place only: never truncated, never grown.
  struct stat info {};
  if (stat(imagePath.c_str(), &info) != 0 || static_cast<size_t>(info.st_size) != file.size()) {
    std::fprintf(stderr, "image size changed from %zu to %lld\n", file.size(), static_cast<long long>(info.st_size));
    std::abort();
  }
  // libFuzzer ends its runs without calling exit handlers: leave nothing.
  std::remove(imagePath.c_str());
  return 0;
}
