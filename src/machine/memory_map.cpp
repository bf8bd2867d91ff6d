// The I/O page of the memory map: the dispatch to the chips.
#include "machine/memory_map.h"

namespace kolvo {

// ReadByte comes here only for $D000-$DFFF with I/O banked in. Address bits 8-11 pick the chip and
// the masks make its registers repeat: $D438 gives 4, then sound register $18, the same as $D418.
uint8_t MainCpu::ReadIo(uint16_t address) {
  switch ((address >> 8) & 0x0F) {
    case 0x0: case 0x1: case 0x2: case 0x3:
      return vic->ReadRegister(address & 0x3F);
    case 0x4: case 0x5: case 0x6: case 0x7:
      return sid->ReadRegister(address & 0x1F);
    case 0x8: case 0x9: case 0xA: case 0xB:
      // Colour RAM supplies only the low four bits; the rest come from the video chip's last
      // fetch: colour 5 and fetched $A3 read as $A5.
      return static_cast<uint8_t>((colorRam[address & 0x3FF] & 0x0F) | (vic->lastFetchedByte & 0xF0));
    case 0xC:
      return cia1->ReadRegister(address & 0x0F);
    case 0xD:
      return cia2->ReadRegister(address & 0x0F);
    case 0xE:
      return vic->lastFetchedByte;
    default:
      // A fitted unit decodes five address lines: its registers repeat every
      // 32 bytes over the whole page (QuickReuTest).
      if (reu->Present()) return reu->ReadRegister(address & 0x1F);
      // Without a fitted unit, reu still answers the first 16 addresses.
      if (address < 0xDF10) return reu->ReadRegister(address & 0x0F);
      if (address < 0xDFA0) return vic->lastFetchedByte;
      return ReadIdentificationArea(address, idToggle);
  }
}

void MainCpu::WriteIo(uint16_t address, uint8_t value) {
  switch ((address >> 8) & 0x0F) {
    case 0x0: case 0x1: case 0x2: case 0x3:
      vic->WriteRegister(address & 0x3F, value);
      return;
    case 0x4: case 0x5: case 0x6: case 0x7:
      // With the exit port off, $D7FF is just another mirror of sound register $1F.
      if (address == 0xD7FF && machine.exitPortEnabled) {
        machine.OnExitPortWrite(value);
        return;
      }
      sid->WriteRegister(address & 0x1F, value);
      return;
    case 0x8: case 0x9: case 0xA: case 0xB:
      colorRam[address & 0x3FF] = value & 0x0F;
      return;
    case 0xC:
      cia1->WriteRegister(address & 0x0F, value);
      return;
    case 0xD:
      cia2->WriteRegister(address & 0x0F, value);
      return;
    case 0xE:
      return;
    default:
      // Without a fitted unit, writes to this page are dropped.
      if (reu->Present()) reu->WriteRegister(address & 0x1F, value);
      return;
  }
}

}  // namespace kolvo
