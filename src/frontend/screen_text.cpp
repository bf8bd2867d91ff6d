#include "frontend/screen_text.h"

#include "cia/cia.h"
#include "cpu/main_cpu.h"
#include "machine/machine.h"
#include "vic/vic.h"

namespace kolvo {

namespace {

char ScreenCodeToAscii(uint8_t code, bool lowerCase) {
  code &= 0x7F;
  if (code == 0) return '@';
  if (code <= 26) return static_cast<char>((lowerCase ? 'a' : 'A') + code - 1);
  if (code < 32) return "[#]^_"[code - 27];
  if (code < 64) return static_cast<char>(code);
  if (lowerCase && code >= 65 && code <= 90) return static_cast<char>('A' + code - 65);
  if (code == 96) return ' ';
  return '.';
}

}  // namespace

std::vector<std::string> ScreenText(const Machine& machine) {
  // The matrix sits in the bank CIA 2's port A lines 0-1 select (low
  // selects), at $D018's upper nybble.
  const int bank = ~machine.cia2->PeekRegister(0) & 3;
  const uint8_t memoryPointers = machine.vic->PeekRegister(0x18);
  const uint16_t matrix = static_cast<uint16_t>(bank * 0x4000 + (memoryPointers >> 4) * 0x400);
  const bool lowerCase = memoryPointers & 0x02;
  std::vector<std::string> lines;
  for (int row = 0; row < 25; ++row) {
    std::string line;
    for (int column = 0; column < 40; ++column) {
      line += ScreenCodeToAscii(machine.ram[(matrix + row * 40 + column) & 0xFFFF], lowerCase);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool ReadyPromptShown(const Machine& machine) {
  for (const std::string& line : ScreenText(machine)) {
    if (line == "READY.") return true;
  }
  return false;
}

bool KernalWaitsForInput(const Machine& machine) {
  // $E5CD-$E5D5: LDA $C6, STA $CC, STA $0292, BEQ $E5CD (the program counter
  // passes $E5D6 inside the branch).
  constexpr uint16_t kLoopStart = 0xE5CD;
  constexpr uint16_t kLoopEnd = 0xE5D6;
  const MainCpu& cpu = *machine.cpu;
  return cpu.kernalVisible && cpu.pc >= kLoopStart && cpu.pc <= kLoopEnd && machine.ram[0xC6] == 0;
}

}  // namespace kolvo
