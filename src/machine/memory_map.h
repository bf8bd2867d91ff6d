#pragma once
// The C64 processor's view of memory: RAM, the ROMs banked by the processor
// port, and the I/O page with its dispatch to the chips. Inline because every
// processor cycle comes through here.

#include "cia/cia.h"
#include "cpu/main_cpu.h"
#include "machine/machine.h"
#include "reu/reu.h"
#include "sid/sid_chip.h"
#include "vic/vic.h"

namespace kolvo {

// Readable at $DFA0-$DFFB: 35 characters, then zeros.
inline constexpr char kIdentificationText[] = "KOLVO\rC64 EMULATOR FOR 3DS HANDHELD";
inline constexpr int kIdentificationLength = 92;

inline uint8_t ReadIdentificationArea(uint16_t address, uint8_t& idToggle) {
  if (address < 0xDFFC) {
    const int index = address - 0xDFA0;
    return index < static_cast<int>(sizeof kIdentificationText) - 1
               ? static_cast<uint8_t>(kIdentificationText[index])
               : 0;
  }
  switch (address) {
    case 0xDFFC: return 0x20;
    case 0xDFFD: return 0x04;
    case 0xDFFE: return 0x4B;
    default: idToggle = static_cast<uint8_t>(~idToggle); return idToggle;
  }
}

// $01 as read: input lines 0-2 and 4 are pulled up, line 5 reads low, the
// others keep the level they last had as outputs.
inline uint8_t MainCpu::PortLines() const {
  uint8_t value = static_cast<uint8_t>((portFloating | 0x17) & (portData | ~portDirection));
  if (!(portDirection & 0x20)) value &= 0xDF;
  return value;
}

inline uint8_t MainCpu::ReadByte(uint16_t address) {
  if (address < 0xA000) {
    if (address >= 2) return ram[address];
    return address == 0 ? portDirection : PortLines();
  }
  if (address < 0xC000) return basicVisible ? basicRom[address & 0x1FFF] : ram[address];
  if (address < 0xD000) return ram[address];
  if (address >= 0xE000) return kernalVisible ? kernalRom[address & 0x1FFF] : ram[address];
  if (!ioVisible) return charVisible ? charRom[address & 0x0FFF] : ram[address];
  return ReadIo(address);
}

inline void MainCpu::WriteByte(uint16_t address, uint8_t value) {
  if (address < 2) {
    if (address == 0) {
      portDirection = value;
    } else {
      portData = value;
    }
    // The RAM cell under the port gets what is on the bus: the video chip's byte.
    ram[address] = vic->lastFetchedByte;
    UpdateBanking();
    return;
  }
  if (address < 0xD000 || address >= 0xE000 || !ioVisible) {
    ram[address] = value;
    if (address == 0xFF00) reu->OnFF00Write();
    return;
  }
  WriteIo(address, value);
}

// ReadByte without its side effects: the I/O page through the chips' own
// peeks.
inline uint8_t MainCpu::PeekByte(uint16_t address) const {
  if (address < 2) return address == 0 ? portDirection : PortLines();
  if (address >= 0xA000 && address < 0xC000 && basicVisible) return basicRom[address & 0x1FFF];
  if (address >= 0xE000 && kernalVisible) return kernalRom[address & 0x1FFF];
  if (address < 0xD000 || address >= 0xE000 || (!ioVisible && !charVisible)) return ram[address];
  if (!ioVisible) return charRom[address & 0x0FFF];
  switch ((address >> 8) & 0x0F) {
    case 0x0: case 0x1: case 0x2: case 0x3:
      return vic->PeekRegister(address & 0x3F);
    case 0x4: case 0x5: case 0x6: case 0x7:
      return sid->PeekRegister(address & 0x1F);
    case 0x8: case 0x9: case 0xA: case 0xB:
      return static_cast<uint8_t>((colorRam[address & 0x3FF] & 0x0F) | (vic->lastFetchedByte & 0xF0));
    case 0xC:
      return cia1->PeekRegister(address & 0x0F);
    case 0xD:
      return cia2->PeekRegister(address & 0x0F);
    case 0xE:
      return vic->lastFetchedByte;
    default:
      if (reu->Present()) return reu->PeekRegister(address & 0x1F);
      if (address < 0xDF10) return reu->PeekRegister(address & 0x0F);
      if (address < 0xDFA0) return vic->lastFetchedByte;
      uint8_t toggle = idToggle;  // a copy: peeking $DFFF does not flip it
      return ReadIdentificationArea(address, toggle);
  }
}

}  // namespace kolvo
