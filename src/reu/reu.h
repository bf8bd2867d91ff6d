#pragma once

#include <cstdint>
#include <memory>

namespace kolvo {

class Board;
struct Settings;

// A RAM expansion unit of 128, 256 or 512 KB with its DMA controller at
// $DF00-$DF0F. Transfers run completely inside the register write (or the
// $FF00 write) that starts them.
class RamExpansionUnit {
 public:
  explicit RamExpansionUnit(Board& board);

  uint8_t ReadRegister(int reg);
  void WriteRegister(int reg, uint8_t value);
  // What ReadRegister would return, without its side effects; without
  // memory fitted the registers float, and a peek shows $FF for them.
  uint8_t PeekRegister(int reg) const;
  void OnFF00Write();
  void ApplySettings(const Settings& next);

  uint32_t Size() const { return size; }
  uint8_t* Memory() { return memory.get(); }

 private:
  void Transfer();

  Board& board;
  std::unique_ptr<uint8_t[]> memory;
  uint32_t size = 0;
  uint32_t addressMask = 0;
  int sizeSetting = 0;
  uint8_t registers[16] = {};
};

}  // namespace kolvo
