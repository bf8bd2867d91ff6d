// Feeds damaged archives of one kind (KOLVO_FUZZ_ARCHIVE: 0 T64, 1 LYNX,
// 2 P00) through the archive parser and, mounted, through the serial bus.
//
// Input:
//   bytes 0-1       archive length L, low first
//   L bytes         the archive; its kind's signature is written over it,
//                   so that every input reaches that kind's parser
//   rest            bus operations (fuzz/bus_operations.h)
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bus_operations.h"
#include "drives/archive_drive.h"
#include "drives/archive_formats.h"
#include "machine/machine.h"

namespace {

using fuzz::Bytes;
using fuzz::Input;

std::string archivePath;
kolvo::Machine* machine = nullptr;

void StampSignature(Bytes& archive, uint8_t variant) {
  static const char* const kTapeSignatures[] = {"C64S tape file", "C64S tape image file", "C64 tape image file"};
  const auto stamp = [&archive](size_t at, const char* text, size_t length) {
    if (archive.size() < at + length) archive.resize(at + length, 0);
    std::memcpy(archive.data() + at, text, length);
  };
  switch (KOLVO_FUZZ_ARCHIVE) {
    case 0: {
      const char* signature = kTapeSignatures[variant % 3];
      stamp(0, signature, std::strlen(signature));
      break;
    }
    case 1: stamp(56, "USE LYNX", 8); break;
    default: stamp(0, "C64File", 8); break;
  }
}

bool WriteArchive(const Bytes& archive) {
  std::FILE* out = std::fopen(archivePath.c_str(), "wb");
  if (out == nullptr) return false;
  const bool ok = std::fwrite(archive.data(), 1, archive.size(), out) == archive.size();
  return std::fclose(out) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  struct stat shm {};
  const std::string folder = tmp != nullptr ? tmp : stat("/dev/shm", &shm) == 0 ? "/dev/shm" : "/tmp";
  archivePath = folder + "/kolvo-fuzz-archive-" + std::to_string(getpid()) + ".arc";
  machine = new kolvo::Machine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  const size_t length = input.Next() | input.Next() << 8;
  Bytes archive = input.Take(length);
  StampSignature(archive, archive.empty() ? 0 : archive.back());

  // The parser alone: whatever it accepts lies inside the archive.
  kolvo::ArchiveContents contents;
  std::string problem;
  if (kolvo::ParseArchive(archive.data(), archive.size(), contents, problem)) {
    for (const kolvo::ArchiveEntry& entry : contents.fileList) {
      if (entry.offset > archive.size() || entry.size > archive.size() - entry.offset || entry.nameLength > 16) {
        std::fprintf(stderr, "entry outside the archive: offset %zu size %zu of %zu\n", entry.offset, entry.size,
                     archive.size());
        std::abort();
      }
    }
  } else if (problem.empty()) {
    std::fprintf(stderr, "refused without a reason\n");
    std::abort();
  }

  if (!WriteArchive(archive)) return 0;
  kolvo::CurrentSettings = kolvo::Settings();
  kolvo::Settings::SetPath(kolvo::CurrentSettings.DrivePath8, archivePath);
  {
    kolvo::SerialBus bus(*machine->frontEnd, machine->driveRom.get());
    fuzz::RunOperations(bus, input, archivePath);
  }
  std::remove(archivePath.c_str());
  return 0;
}
