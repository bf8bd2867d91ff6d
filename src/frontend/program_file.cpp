/*
 * Reads files into byte vectors and places a program from such a vector in the emulated RAM.
 * PlaceProgram reports through ProgramLoad what it placed and touches no memory when the file is
 * too short.
 */
#include "frontend/program_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/machine.h"

namespace kolvo {

ProgramLoad PlaceProgram(Machine& machine, const std::vector<uint8_t>& file, bool setBasicEnd) {
  ProgramLoad load;
  if (file.size() < 3) {
    load.error = file.empty() ? "the file is empty" : "the file holds no bytes after its load address";
    return load;
  }
  // Low byte first: $01 $08 means $0801.
  load.start = static_cast<uint16_t>(file[0] | file[1] << 8);
  const size_t length = file.size() - 2;
  // Never below 1, as start is at most $FFFF. From $FFF0 there is room for 16 bytes, so a 20-byte
  // program loses 4.
  const size_t room = 0x10000 - load.start;
  const size_t placed = length < room ? length : room;
  std::memcpy(machine.ram.get() + load.start, file.data() + 2, placed);
  load.droppedBytes = length - placed;
  load.end = load.start + static_cast<uint32_t>(placed);
  // The KERNAL's LOAD leaves its end address at $AE/$AF; programs read it
  // (the autostart programs check it).
  const uint16_t end = static_cast<uint16_t>(load.end > 0xFFFF ? 0xFFFF : load.end);
  // A program that fills memory to the top ends at $10000, which two bytes cannot hold, so $FFFF
  // is stored.
  machine.ram[0xAE] = static_cast<uint8_t>(end);
  machine.ram[0xAF] = static_cast<uint8_t>(end >> 8);
  if (setBasicEnd) {
    machine.ram[0x2D] = static_cast<uint8_t>(end);
    machine.ram[0x2E] = static_cast<uint8_t>(end >> 8);
  }
  load.ok = true;
  return load;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  bytes.clear();
  uint8_t chunk[65536];
  size_t count;
  while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + count);
    // Nothing this program reads needs more than a few megabytes.
    if (bytes.size() > (64u << 20)) {
      std::fclose(file);
      error = path + ": file too large";
      return false;
    }
  }
  // fread returns 0 at the end and on an error alike; the stream must be asked before it is
  // closed.
  const bool failed = std::ferror(file);
  std::fclose(file);
  if (failed) {
    error = path + ": read error";
    return false;
  }
  return true;
}

}  // namespace kolvo
