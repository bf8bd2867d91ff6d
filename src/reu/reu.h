#pragma once

#include <cstdint>
#include <memory>

namespace kolvo {

class Board;
struct Settings;

// A RAM expansion unit of 128, 256 or 512 KB with its DMA controller at
// $DF00-$DF0F. A transfer takes the bus from the processor for one cycle per
// byte (two per byte of a swap) and yields it to the video chip whenever BA
// is low, as the real controller does.
class RamExpansionUnit {
 public:
  static constexpr uint8_t kStatusInterrupt = 0x80;
  static constexpr uint8_t kStatusEndOfBlock = 0x40;
  static constexpr uint8_t kStatusVerifyError = 0x20;
  static constexpr uint8_t kStatusSize = 0x10;
  static constexpr uint8_t kCommandExecute = 0x80;
  static constexpr uint8_t kCommandAutoload = 0x20;
  static constexpr uint8_t kCommandNoFF00 = 0x10;

  enum TransferType : uint8_t { ToExpansion = 0, ToC64 = 1, Swap = 2, Verify = 3 };

  explicit RamExpansionUnit(Board& board);

  uint8_t ReadRegister(int reg);
  void WriteRegister(int reg, uint8_t value);
  // What ReadRegister would return, without its side effects; without
  // memory fitted the registers float, and a peek shows $FF for them.
  uint8_t PeekRegister(int reg) const;
  void OnFF00Write();
  void ApplySettings(const Settings& next);

  // One bus cycle of a running transfer; the machine calls it before the
  // processor's cycle while the DMA line is held.
  void DmaCycle();
  // Runs a transfer under way to its end at once (before a snapshot, which
  // keeps no transfer state), or drops it (when a snapshot replaces memory).
  void FinishTransfer();
  void CancelTransfer();

  bool Present() const { return memory != nullptr; }
  uint32_t Size() const { return size; }
  uint8_t* Memory() { return memory.get(); }
  bool Busy() const { return transferring; }

 private:
  void StartTransfer();
  void EndTransfer();
  void UpdateInterrupt();
  bool Connected(uint32_t address) const { return (address & unconnectedBits) == 0; }
  uint8_t ReadC64();
  uint8_t ReadExpansion();
  void WriteExpansion(uint8_t value);
  void Advance();

  Board& board;
  std::unique_ptr<uint8_t[]> memory;
  uint32_t size = 0;
  uint32_t addressMask = 0;
  // The address counter's width: 17 bits on the 128 KB unit (its bank bits
  // above stay as written), 19 on the others.
  uint32_t counterMask = 0x7FFFF;
  // A 256 KB unit is a 512 KB board with half its chips missing: addresses
  // with bit 18 reach nothing (REU/mirrors/mirrors256k).
  uint32_t unconnectedBits = 0;
  int sizeSetting = 0;

  // The controller's registers. A write to either byte of an address or the
  // length goes to the value autoload restores, which then loads the
  // counter whole; the bank counter keeps its own (QuickReuTest 3).
  uint8_t status = kStatusEndOfBlock;
  uint8_t command = 0;
  uint16_t c64Address = 0;
  uint16_t c64Base = 0;
  uint32_t expansionAddress = 0;
  uint32_t expansionBase = 0;
  uint16_t length = 0;
  uint16_t lengthBase = 0;
  uint8_t interruptMask = 0;
  uint8_t addressControl = 0;

  // The last byte on the unit's memory bus; unconnected addresses read it
  // (REU/floatingbus).
  uint8_t dataLatch = 0xFF;

  bool transferring = false;
  // The IRQ line as last set on the board.
  bool irqLine = false;
  // A transfer run to its end at once does not wait for the video chip.
  bool ignoreBa = false;
  // This cycle's reads see RAM beneath the I/O page (BA is low).
  bool ioHidden = false;
  // The last byte went over the bus this cycle; the bus is handed back at
  // the start of the next.
  bool releasing = false;
  // The next cycle is the transfer's first.
  bool starting = false;
  // A swap reads both sides in its first cycle and writes both in its second.
  bool swapWritePending = false;
  // A verify error was found; one more compare follows.
  bool verifyStopping = false;
  uint8_t swapC64Byte = 0;
  uint8_t swapExpansionByte = 0;
};

}  // namespace kolvo
