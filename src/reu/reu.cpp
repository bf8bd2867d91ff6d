#include "reu/reu.h"

#include <cstdlib>

#include "machine/board.h"
#include "settings/settings.h"

namespace kolvo {

namespace {
constexpr uint8_t kStatusEndOfBlock = 0x40;
constexpr uint8_t kStatusVerifyError = 0x20;
constexpr uint8_t kStatusSize = 0x10;
constexpr uint8_t kCommandExecute = 0x80;
constexpr uint8_t kCommandAutoload = 0x20;
constexpr uint8_t kCommandImmediate = 0x10;
}  // namespace

RamExpansionUnit::RamExpansionUnit(Board& owner) : board(owner) {
  registers[0] = kStatusEndOfBlock;
  for (int reg = 11; reg < 16; ++reg) registers[reg] = 0xFF;
  ApplySettings(CurrentSettings);
}

void RamExpansionUnit::ApplySettings(const Settings& next) {
  if (next.REUSize == sizeSetting) return;
  memory.reset();
  size = 0;
  addressMask = 0;
  sizeSetting = next.REUSize;
  if (sizeSetting == Settings::ReuNone) return;
  size = 0x10000u << sizeSetting;  // 128K, 256K, 512K
  addressMask = size - 1;
  // Newly fitted memory keeps whatever it holds; zeroed here for repeatable runs.
  memory = std::make_unique<uint8_t[]>(size);
  if (size > 0x20000) {
    registers[0] |= kStatusSize;
  } else {
    registers[0] &= static_cast<uint8_t>(~kStatusSize);
  }
}

uint8_t RamExpansionUnit::ReadRegister(int reg) {
  if (!memory) return static_cast<uint8_t>(std::rand());
  const uint8_t value = PeekRegister(reg);
  if (reg == 0) registers[0] &= 0x1F;  // reading the status clears its flags
  return value;
}

uint8_t RamExpansionUnit::PeekRegister(int reg) const {
  if (!memory) return 0xFF;
  switch (reg) {
    case 0: return registers[0];
    case 6: return registers[6] | 0xF8;
    case 9: return registers[9] | 0x1F;
    case 10: return registers[10] | 0x3F;
    default: return reg >= 11 ? 0xFF : registers[reg];
  }
}

void RamExpansionUnit::WriteRegister(int reg, uint8_t value) {
  if (!memory || reg == 0 || reg >= 11) return;
  registers[reg] = value;
  if (reg == 1 && (value & (kCommandExecute | kCommandImmediate)) == (kCommandExecute | kCommandImmediate)) {
    Transfer();
  }
}

void RamExpansionUnit::OnFF00Write() {
  if (memory && (registers[1] & (kCommandExecute | kCommandImmediate)) == kCommandExecute) Transfer();
}

void RamExpansionUnit::Transfer() {
  uint16_t c64Address = static_cast<uint16_t>(registers[2] | registers[3] << 8);
  uint32_t expansionAddress = registers[4] | registers[5] << 8 | static_cast<uint32_t>(registers[6]) << 16;
  uint32_t remaining = registers[7] | registers[8] << 8;
  if (remaining == 0) remaining = 0x10000;
  const uint16_t c64Step = (registers[10] & 0x80) ? 0 : 1;
  const uint32_t expansionStep = (registers[10] & 0x40) ? 0 : 1;
  const int type = registers[1] & 3;

  while (remaining > 0) {
    uint8_t& cell = memory[expansionAddress & addressMask];
    if (type == 0) {
      cell = board.BusRead(c64Address);
    } else if (type == 1) {
      board.BusWrite(c64Address, cell);
    } else if (type == 2) {
      const uint8_t c64Byte = board.BusRead(c64Address);
      board.BusWrite(c64Address, cell);
      cell = c64Byte;
    } else if (cell != board.BusRead(c64Address)) {
      registers[0] |= kStatusVerifyError;
      break;
    }
    c64Address = static_cast<uint16_t>(c64Address + c64Step);
    expansionAddress += expansionStep;
    --remaining;
  }

  if (!(registers[1] & kCommandAutoload)) {
    registers[2] = static_cast<uint8_t>(c64Address);
    registers[3] = static_cast<uint8_t>(c64Address >> 8);
    registers[4] = static_cast<uint8_t>(expansionAddress);
    registers[5] = static_cast<uint8_t>(expansionAddress >> 8);
    registers[6] = static_cast<uint8_t>(expansionAddress >> 16);
    registers[7] = static_cast<uint8_t>(remaining);
    registers[8] = static_cast<uint8_t>(remaining >> 8);
  }
  registers[0] |= kStatusEndOfBlock;
  registers[1] &= static_cast<uint8_t>(~kCommandExecute);
}

}  // namespace kolvo
