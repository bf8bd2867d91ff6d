// Loading a 200-block program from drive 8 at DOS level, as BASIC does it:
// LOAD"B",8 and RETURN in the keyboard buffer at the READY prompt. Reports
// the emulated cycles from the RETURN to the moment BASIC holds the whole
// program (its end-of-program pointer set), as cycles, emulated seconds and
// cycles per byte, and the wall time of one load.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "drives/disk_image_drive.h"
#include "machine/machine.h"
#include "roms/firmware.h"
#include "settings/settings.h"

namespace kolvo {
namespace {

constexpr int kFileBlocks = 200;
constexpr int kBlockData = 254;
constexpr int kImageSize = 174'848;
constexpr int kDirectoryTrack = 18;
constexpr uint16_t kBasicStart = 0x0801;

// The program file: load address $0801, then an empty BASIC program end
// ($00 $00) so that BASIC leaves the loaded bytes as they are, then data to
// fill all 200 blocks.
std::vector<uint8_t> ProgramFile() {
  std::vector<uint8_t> file(kFileBlocks * kBlockData);
  file[0] = kBasicStart & 0xFF;
  file[1] = kBasicStart >> 8;
  for (size_t i = 4; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  return file;
}

long BlockOffset(int track, int sector) { return (DiskImage::FirstBlock(track) + sector) * 256L; }

// A 35-track image with the program as "B": availability map, one
// directory block, and the file's blocks one after the other from track 1
// on, around the directory track.
std::vector<uint8_t> MakeImage(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> image(kImageSize, 0);
  uint8_t* bam = &image[BlockOffset(kDirectoryTrack, 0)];
  bam[0] = kDirectoryTrack;
  bam[1] = 1;
  bam[2] = 0x41;
  DosFileSystem::InitBamEntries(bam);
  std::memset(bam + 0x90, 0xA0, 0x1B);
  std::memcpy(bam + 0x90, "BENCH", 5);
  std::memcpy(bam + 0xA2, "01", 2);
  std::memcpy(bam + 0xA5, "2A", 2);
  auto allocate = [bam](int track, int sector) {
    bam[4 * track + 1 + sector / 8] &= static_cast<uint8_t>(~(1 << (sector & 7)));
    --bam[4 * track];
  };
  allocate(kDirectoryTrack, 0);
  allocate(kDirectoryTrack, 1);

  std::vector<std::pair<int, int>> blocks;
  for (int track = 1; static_cast<int>(blocks.size()) < kFileBlocks; ++track) {
    if (track == kDirectoryTrack) continue;
    for (int sector = 0; sector < DiskImage::SectorsPerTrack(track); ++sector) {
      if (static_cast<int>(blocks.size()) < kFileBlocks) blocks.emplace_back(track, sector);
    }
  }
  for (int i = 0; i < kFileBlocks; ++i) {
    const auto [track, sector] = blocks[i];
    allocate(track, sector);
    uint8_t* block = &image[BlockOffset(track, sector)];
    const size_t start = static_cast<size_t>(i) * kBlockData;
    const size_t length = std::min<size_t>(kBlockData, file.size() - start);
    std::memcpy(block + 2, &file[start], length);
    if (i + 1 < kFileBlocks) {
      block[0] = static_cast<uint8_t>(blocks[i + 1].first);
      block[1] = static_cast<uint8_t>(blocks[i + 1].second);
    } else {
      block[0] = 0;
      block[1] = static_cast<uint8_t>(length + 1);
    }
  }

  uint8_t* directory = &image[BlockOffset(kDirectoryTrack, 1)];
  directory[1] = 0xFF;
  directory[2] = 0x82;  // closed PRG
  directory[3] = static_cast<uint8_t>(blocks[0].first);
  directory[4] = static_cast<uint8_t>(blocks[0].second);
  std::memset(directory + 5, 0xA0, 16);
  directory[5] = 'B';
  directory[30] = kFileBlocks;
  return image;
}

void DosLoad(benchmark::State& state) {
  const std::vector<uint8_t> file = ProgramFile();
  const std::string path =
      (std::filesystem::temp_directory_path() / ("kolvo_dos_load_bench_" + std::to_string(getpid()) + ".d64"))
          .string();
  {
    const std::vector<uint8_t> image = MakeImage(file);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(image.data(), 1, image.size(), out) != image.size()) {
      if (out != nullptr) std::fclose(out);
      state.SkipWithError(("cannot write " + path).c_str());
      return;
    }
    std::fclose(out);
  }

  RomImages roms;
  std::string error;
  if (!FindRomImages("", roms, error)) {
    std::filesystem::remove(path);
    state.SkipWithError(error.c_str());
    return;
  }
  CurrentSettings = Settings();
  CurrentSettings.SetDrivePath(0, path);
  uint64_t loadCycles = 0;
  {
    Machine machine;
    LoadRomImages(machine, roms);
    machine.PrepareRun();
    machine.RunCycles(Machine::kCyclesPerSecond * 3);  // to the READY prompt
    uint8_t* ram = machine.ram.get();
    const uint16_t end = static_cast<uint16_t>(kBasicStart + file.size() - 2);
    static constexpr char kCommand[] = "LOAD\"B\",8\r";  // exactly the ten keys the buffer holds

    for (auto _ : state) {
      state.PauseTiming();
      std::memset(ram + kBasicStart, 0, end - kBasicStart);
      ram[0x2D] = ram[0x2E] = 0;
      std::memcpy(ram + 0x0277, kCommand, sizeof(kCommand) - 1);
      ram[0xC6] = sizeof(kCommand) - 1;
      state.ResumeTiming();

      const uint64_t start = machine.totalCycles;
      const uint64_t limit = start + Machine::kCyclesPerSecond * 60;
      while ((ram[0x2D] | ram[0x2E] << 8) != end && machine.totalCycles < limit) machine.RunCycles(500);
      loadCycles += machine.totalCycles - start;

      state.PauseTiming();
      if ((ram[0x2D] | ram[0x2E] << 8) != end || std::memcmp(ram + kBasicStart, &file[2], file.size() - 2) != 0) {
        state.SkipWithError("the program did not load whole");
        break;
      }
      // Back at READY, BASIC's pointers lie beyond its memory, as after
      // loading any program that reaches under the ROMs: NEW sets them back.
      machine.RunCycles(Machine::kCyclesPerSecond / 10);
      std::memcpy(ram + 0x0277, "NEW\r", 4);
      ram[0xC6] = 4;
      machine.RunCycles(Machine::kCyclesPerSecond / 10);
      state.ResumeTiming();
    }
  }
  std::filesystem::remove(path);
  CurrentSettings = Settings();

  const double loads = static_cast<double>(state.iterations());
  if (loads > 0) {
    state.counters["emulated_cycles"] = static_cast<double>(loadCycles) / loads;
    state.counters["emulated_s"] = static_cast<double>(loadCycles) / loads / Machine::kCyclesPerSecond;
    // The KERNAL's own receive loop runs once per byte; the drive answers
    // each call at once.
    state.counters["cycles_per_byte"] = static_cast<double>(loadCycles) / loads / (file.size() - 2);
  }
}
BENCHMARK(DosLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kolvo

BENCHMARK_MAIN();
