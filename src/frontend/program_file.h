#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kolvo {

class Machine;

// The outcome of placing a program file (two-byte load address, then the
// bytes) into the C64's memory.
struct ProgramLoad {
  bool ok = false;
  uint16_t start = 0;
  uint32_t end = 0;          // one past the last byte placed
  size_t droppedBytes = 0;   // bytes that would have gone past $FFFF
  std::string error;         // why nothing was placed
};

// Copies the program into RAM at its load address, keeping inside the 64 KB
// (bytes beyond $FFFF are dropped and counted), leaves the end address at
// $AE/$AF as the KERNAL's LOAD does, and sets BASIC's end-of-program pointer
// ($2D/$2E) to it when setBasicEnd is true, so that a BASIC program's
// variables do not overwrite it.
ProgramLoad PlaceProgram(Machine& machine, const std::vector<uint8_t>& file, bool setBasicEnd);

// Reads a whole file; false with a message naming the problem when it
// cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace kolvo
