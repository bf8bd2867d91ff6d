#include "reu/reu.h"

#include <cstdlib>
#include <cstring>
#include <cstdio>
static bool kTrace = std::getenv("REUTRACE");

#include "cpu/main_cpu.h"
#include "machine/memory_map.h"
#include "settings/settings.h"
#include "vic/vic.h"
static bool kTrace2 = std::getenv("REUTRACE2");

namespace kolvo {

RamExpansionUnit::RamExpansionUnit(MainCpu& owner) : cpu(owner) { ApplySettings(CurrentSettings); }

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
  // clear: floating-a and floating4a of REU/floatingbus read both values
  // from memory never written.
  memory = std::make_unique<uint8_t[]>(size);
  static int pat = std::getenv("REUPAT") ? std::atoi(std::getenv("REUPAT")) : 0;
  for (uint32_t i = 0; i < size; ++i) {
    switch (pat) {
      case 0: memory[i] = (i & 1) ? 0x00 : 0xFF; break;
      case 1: memory[i] = (i & 0x20000) ? 0x00 : 0xFF; break;
      case 2: memory[i] = 0xFF; break;
      case 3: memory[i] = 0x00; break;
      case 4: memory[i] = ((i ^ (i >> 17)) & 1) ? 0x00 : 0xFF; break;
    }
  }
  // The size bit tells the 256 KB chips of the larger units.
  if (size > 0x20000) {
    status |= kStatusSize;
  } else {
    status &= static_cast<uint8_t>(~kStatusSize);
  }
}

uint8_t RamExpansionUnit::ReadRegister(int reg) {
  if (!memory) return static_cast<uint8_t>(std::rand());
  if (kTrace) fprintf(stderr,"%u R%02d st=%02x cmd=%02x c=%04x e=%06x l=%04x\n",cpu.CycleCount(),reg,status,command,c64Address,expansionAddress,length);
  switch (reg) {
    case 0: {
      const uint8_t value = status;
      status &= static_cast<uint8_t>(~(kStatusInterrupt | kStatusEndOfBlock | kStatusVerifyError));
      UpdateInterrupt();
      return value;
    }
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
  if (kTrace) fprintf(stderr,"%u W%02d %02x pc=%04x\n",cpu.CycleCount(),reg,value,cpu.pc);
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
  if (kTrace) fprintf(stderr,"%u FF00 cmd=%02x\n",cpu.CycleCount(),command);
  if (memory && !transferring && (command & (kCommandExecute | kCommandNoFF00)) == kCommandExecute) StartTransfer();
}

// The processor is cut off from the bus from the next cycle on.
void RamExpansionUnit::StartTransfer() {
  if (kTrace) fprintf(stderr,"%u START cmd=%02x c=%04x e=%06x l=%04x\n",cpu.CycleCount(),command,c64Address,expansionAddress,length);
  if (transferring) return;
  transferring = true;
  baPrev = cpu.baLow;
  releasing = false;
  swapWritePending = false;
  verifyStopping = false;
  cpu.dmaActive = true;
}

uint8_t RamExpansionUnit::ReadExpansion() {
  if (Connected(expansionAddress)) dataLatch = memory[expansionAddress & addressMask];
  return dataLatch;
}

void RamExpansionUnit::WriteExpansion(uint8_t value) {
  dataLatch = value;
  if (Connected(expansionAddress)) memory[expansionAddress & addressMask] = value;
}

void RamExpansionUnit::DmaCycle() {
  if (kTrace2) fprintf(stderr,"%u L%d C%d ba=%d rel=%d c=%04x l=%04x swp=%d\n",cpu.CycleCount(),cpu.vic->rasterLine,cpu.vic->cycle,cpu.baLow,releasing,c64Address,length,swapWritePending);
  if (releasing) {
    releasing = false;
    transferring = false;
    cpu.dmaActive = false;
    return;
  }
  // The video chip's BA holds the controller as it holds the processor's
  // reads: reutiming2's references show the transfer losing exactly the
  // cycles of BA low on bad lines and sprite lines.
  static int rule = std::getenv("REURULE") ? std::atoi(std::getenv("REURULE")) : 0;
  const bool baBefore = baPrev;
  baPrev = cpu.baLow;
  if (cpu.baLow && !cpu.baLate) {
    bool go = false;
    if ((rule & 1) && (command & 3) == ToC64 && !baBefore) go = true;
    if ((rule & 2) && (command & 3) == Swap && !swapWritePending && !baBefore) go = true;
    if (!go) return;
  }

  if (verifyStopping) {
    // The controller compares one more byte before it stops: when that was
    // the block's last one and it matches, the block counts as ended
    // (QuickReuTest 5 and 7). Addresses and count stay.
    if (ReadExpansion() == cpu.DmaRead(c64Address) && length == 1) status |= kStatusEndOfBlock;
    EndTransfer();
    return;
  }

  bool mismatch = false;
  switch (command & 3) {
    case ToExpansion:
      WriteExpansion(cpu.DmaRead(c64Address));
      if (kTrace2) fprintf(stderr,"  val %02x idx %x\n",dataLatch,expansionAddress);
      break;
    case ToC64:
      cpu.DmaWrite(c64Address, ReadExpansion());
      break;
    case Swap:
      if (!swapWritePending) {
        swapC64Byte = cpu.DmaRead(c64Address);
        swapExpansionByte = ReadExpansion();
        swapWritePending = true;
        if (kTrace2) fprintf(stderr,"  val %02x idx %x\n",swapC64Byte,expansionAddress);
        return;
      }
      swapWritePending = false;
      cpu.DmaWrite(c64Address, swapExpansionByte);
      WriteExpansion(swapC64Byte);
      break;
    case Verify:
      mismatch = ReadExpansion() != cpu.DmaRead(c64Address);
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
  if (kTrace) fprintf(stderr,"%u END c=%04x e=%06x l=%04x\n",cpu.CycleCount(),c64Address,expansionAddress,length);
  if (command & kCommandAutoload) {
    c64Address = c64Base;
    expansionAddress = expansionBase;
    length = lengthBase;
  }
  // After a transfer from the unit the controller has already fetched the
  // byte of the next one (REU/floatingbus).
  if ((command & 3) == ToC64 && !std::getenv("NOPREFETCH")) ReadExpansion();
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
    if (!cpu.irqFromReu) cpu.RaiseIrqFromReu();
  } else {
    status &= static_cast<uint8_t>(~kStatusInterrupt);
    cpu.irqFromReu = false;
  }
}

void RamExpansionUnit::FinishTransfer() {
  // BA does not matter here: the bytes move at once.
  const bool ba = cpu.baLow;
  cpu.baLow = false;
  while (transferring && !releasing) DmaCycle();
  cpu.baLow = ba;
  CancelTransfer();
}

void RamExpansionUnit::CancelTransfer() {
  transferring = false;
  releasing = false;
  swapWritePending = false;
  verifyStopping = false;
  cpu.dmaActive = false;
}

}  // namespace kolvo
