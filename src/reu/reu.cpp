#include "reu/reu.h"

#include <cstdlib>
#include <cstring>

#include "machine/board.h"
#include "settings/settings.h"

namespace kolvo {

RamExpansionUnit::RamExpansionUnit(Board& owner) : board(owner) { ApplySettings(CurrentSettings); }

void RamExpansionUnit::ApplySettings(const Settings& next) {
  if (next.REUSize == sizeSetting) return;
  CancelTransfer();
  memory.reset();
  size = 0;
  addressMask = 0;
  sizeSetting = next.REUSize;
  if (sizeSetting == Settings::ReuNone) return;
  size = 0x10000u << sizeSetting;  // 128K, 256K, 512K
  addressMask = size - 1;
  unconnectedBits = sizeSetting == Settings::Reu256K ? 0x40000 : 0;
  counterMask = sizeSetting == Settings::Reu128K ? 0x1FFFF : 0x7FFFF;
  // The unit's dynamic RAM powers up with its bytes alternately set and
  // clear, the phase turning every 128 KB: floating-a and floating4a of
  // REU/floatingbus read both values from memory never written in bank 0,
  // floating4b's notes give $FF after banks 0-1 and $00 after banks 2-3,
  // and mirrors256k reads $FF behind bank 3.
  memory = std::make_unique<uint8_t[]>(size);
  for (uint32_t i = 0; i < size; ++i) memory[i] = ((i ^ (i >> 17)) & 1) ? 0x00 : 0xFF;
  // The size bit tells the 256 KB chips of the larger units.
  if (size > 0x20000) {
    status |= kStatusSize;
  } else {
    status &= static_cast<uint8_t>(~kStatusSize);
  }
}

uint8_t RamExpansionUnit::ReadRegister(int reg) {
  if (!memory) return static_cast<uint8_t>(std::rand());
  const uint8_t value = PeekRegister(reg);
  if (reg == 0) {
    // Reading the status clears its flags.
    status &= static_cast<uint8_t>(~(kStatusInterrupt | kStatusEndOfBlock | kStatusVerifyError));
    UpdateInterrupt();
  }
  return value;
}

uint8_t RamExpansionUnit::PeekRegister(int reg) const {
  if (!memory) return 0xFF;
  switch (reg) {
    case 0: return status;
    case 1: return command;
    case 2: return static_cast<uint8_t>(c64Address);
    case 3: return static_cast<uint8_t>(c64Address >> 8);
    case 4: return static_cast<uint8_t>(expansionAddress);
    case 5: return static_cast<uint8_t>(expansionAddress >> 8);
    case 6: return static_cast<uint8_t>(expansionAddress >> 16) | 0xF8;
    case 7: return static_cast<uint8_t>(length);
    case 8: return static_cast<uint8_t>(length >> 8);
    case 9: return interruptMask | 0x1F;
    case 10: return addressControl | 0x3F;
    default: return 0xFF;
  }
}

void RamExpansionUnit::WriteRegister(int reg, uint8_t value) {
  if (!memory) return;
  const auto low = [value](uint32_t field) { return (field & ~0xFFu) | value; };
  const auto high = [value](uint32_t field) { return (field & ~0xFF00u) | static_cast<uint32_t>(value) << 8; };
  switch (reg) {
    case 1:
      command = value;
      if ((value & (kCommandExecute | kCommandNoFF00)) == (kCommandExecute | kCommandNoFF00)) StartTransfer();
      return;
    case 2:
      c64Base = static_cast<uint16_t>(low(c64Base));
      c64Address = c64Base;
      return;
    case 3:
      c64Base = static_cast<uint16_t>(high(c64Base));
      c64Address = c64Base;
      return;
    case 4:
      expansionBase = low(expansionBase);
      expansionAddress = (expansionAddress & ~0xFFFFu) | (expansionBase & 0xFFFF);
      return;
    case 5:
      expansionBase = high(expansionBase);
      expansionAddress = (expansionAddress & ~0xFFFFu) | (expansionBase & 0xFFFF);
      return;
    case 6:
      // Three bank bits on the board.
      expansionBase = (expansionBase & 0xFFFF) | static_cast<uint32_t>(value & 7) << 16;
      expansionAddress = (expansionAddress & 0xFFFF) | static_cast<uint32_t>(value & 7) << 16;
      return;
    case 7:
      lengthBase = static_cast<uint16_t>(low(lengthBase));
      length = lengthBase;
      return;
    case 8:
      lengthBase = static_cast<uint16_t>(high(lengthBase));
      length = lengthBase;
      return;
    case 9:
      interruptMask = value & 0xE0;
      UpdateInterrupt();
      return;
    case 10: addressControl = value & 0xC0; return;
    default: return;
  }
}

void RamExpansionUnit::OnFF00Write() {
  if (memory && !transferring && (command & (kCommandExecute | kCommandNoFF00)) == kCommandExecute) StartTransfer();
}

// The processor is cut off from the bus from the next cycle on.
void RamExpansionUnit::StartTransfer() {
  if (transferring) return;
  transferring = true;
  starting = true;
  releasing = false;
  swapWritePending = false;
  verifyStopping = false;
  board.SetDmaLine(true);
}

uint8_t RamExpansionUnit::ReadC64() { return board.DmaRead(c64Address, ioHidden); }

uint8_t RamExpansionUnit::ReadExpansion() {
  if (Connected(expansionAddress)) dataLatch = memory[expansionAddress & addressMask];
  return dataLatch;
}

void RamExpansionUnit::WriteExpansion(uint8_t value) {
  dataLatch = value;
  if (Connected(expansionAddress)) memory[expansionAddress & addressMask] = value;
}

void RamExpansionUnit::DmaCycle() {
  if (releasing) {
    releasing = false;
    transferring = false;
    board.SetDmaLine(false);
    return;
  }
  // The video chip's BA holds the controller as it holds the processor's
  // reads: reutiming2's references show the transfer losing the cycles of
  // BA low on bad lines and sprite lines, except for what the cycle BA falls
  // in lets through (reutiming2 e-g). Reads in that cycle see RAM where the
  // I/O page is, as the PLA decodes I/O for reads only with BA high.
  ioHidden = false;
  const bool firstCycle = starting;
  starting = false;
  if (!ignoreBa) {
    switch (board.BusAvailable()) {
      case Board::Ba::High: break;
      case Board::Ba::FellLate:
        // Sampled high: the cycle runs.
        ioHidden = true;
        break;
      case Board::Ba::Fell:
        // Unless the transfer starts now: a write to the C64 still takes
        // place (reutiming2 a2); a swap's read cycle still latches both
        // bytes and its write waits, while a swap's write due now is
        // dropped and the byte read again. The block's last write is never
        // held: the processor gets the bus back and waits for BA itself.
        if (firstCycle || verifyStopping) return;
        if ((command & 3) == ToC64) break;
        if ((command & 3) == Swap) {
          if (!swapWritePending) {
            ioHidden = true;
            break;
          }
          if (length == 1) break;
          swapWritePending = false;
        }
        return;
      case Board::Ba::FallSeenLate:
        // A write to the C64 still goes ahead as in the cycle BA falls:
        // bonzai spritetiming finds the stream one byte further on after
        // sprite 0's first DMA. A swap waits here (reutiming2 e4, e6).
        if ((command & 3) == ToC64 && !firstCycle) break;
        [[fallthrough]];
      case Board::Ba::Low:
        if (swapWritePending && length == 1) break;
        return;
    }
  }

  if (verifyStopping) {
    // The controller compares one more byte before it stops: when that was
    // the block's last one and it matches, the block counts as ended
    // (QuickReuTest 5 and 7). Addresses and count stay.
    if (ReadExpansion() == ReadC64() && length == 1) status |= kStatusEndOfBlock;
    EndTransfer();
    return;
  }

  bool mismatch = false;
  switch (command & 3) {
    case ToExpansion:
      WriteExpansion(ReadC64());
      break;
    case ToC64:
      board.DmaWrite(c64Address, ReadExpansion());
      break;
    case Swap:
      if (!swapWritePending) {
        swapC64Byte = ReadC64();
        swapExpansionByte = ReadExpansion();
        swapWritePending = true;
        return;
      }
      swapWritePending = false;
      board.DmaWrite(c64Address, swapExpansionByte);
      WriteExpansion(swapC64Byte);
      break;
    case Verify:
      mismatch = ReadExpansion() != ReadC64();
      break;
  }
  Advance();

  // The length counter stops at 1: a finished block leaves 1, not 0
  // (REU/misc/twoblocks). A verify error is counted with its byte.
  const bool last = length == 1;
  if (!last) --length;
  if (mismatch) {
    status |= kStatusVerifyError;
    UpdateInterrupt();
  }
  if (last) {
    status |= kStatusEndOfBlock;
    EndTransfer();
  } else if (mismatch) {
    verifyStopping = true;
  }
}

void RamExpansionUnit::Advance() {
  if (!(addressControl & 0x80)) ++c64Address;
  if (!(addressControl & 0x40)) {
    expansionAddress = (expansionAddress & ~counterMask) | ((expansionAddress + 1) & counterMask);
  }
}

void RamExpansionUnit::EndTransfer() {
  if (command & kCommandAutoload) {
    c64Address = c64Base;
    expansionAddress = expansionBase;
    length = lengthBase;
  }
  // After a transfer from the unit the controller has already fetched the
  // byte of the next one (REU/floatingbus).
  if ((command & 3) == ToC64) ReadExpansion();
  // The $FF00 trigger is off again after every transfer (REU/misc/twoblocks).
  command = static_cast<uint8_t>((command & ~kCommandExecute) | kCommandNoFF00);
  UpdateInterrupt();
  verifyStopping = false;
  releasing = true;
}

void RamExpansionUnit::UpdateInterrupt() {
  const bool pending = (interruptMask & 0x80) && (((interruptMask & 0x40) && (status & kStatusEndOfBlock)) ||
                                                  ((interruptMask & 0x20) && (status & kStatusVerifyError)));
  if (pending) {
    status |= kStatusInterrupt;
  } else {
    status &= static_cast<uint8_t>(~kStatusInterrupt);
  }
  if (pending != irqLine) {
    irqLine = pending;
    board.SetExpansionIrq(pending);
  }
}

void RamExpansionUnit::FinishTransfer() {
  // BA does not matter here: the bytes move at once.
  ignoreBa = true;
  while (transferring && !releasing) DmaCycle();
  ignoreBa = false;
  CancelTransfer();
}

void RamExpansionUnit::CancelTransfer() {
  transferring = false;
  releasing = false;
  swapWritePending = false;
  verifyStopping = false;
  board.SetDmaLine(false);
}

}  // namespace kolvo
