// Registers, interrupts, bank and light pen of the video chip.
#include "cpu/main_cpu.h"
#include "machine/front_end.h"
#include "machine/board.h"
#include "vic/vic.h"

namespace kolvo {

namespace {
// Serves reads and writes of the chip's registers and keeps the values derived from them in step.
// A write updates the stored register at once, and where it affects drawing it also goes to the
// pixel pipeline through QueueDrawWrite. Interrupt sources collect in irqFlags, and only those
// enabled in irqMask reach the processor; bit 7 of irqFlags marks that at least one does. The bank
// base and the light pen latch are set here too.
constexpr uint8_t kRasterInterrupt = 0x01;
constexpr uint8_t kLightPenInterrupt = 0x08;
}  // namespace

VicChip::VicChip(Board& owner, FrontEnd& front, MainCpu& processor, const uint8_t* ramBytes,
                 const uint8_t* chars, const uint8_t* colors)
    : machine(owner),
      frontEnd(front),
      cpu(processor),
      ram(ramBytes),
      charRom(chars),
      colorRam(colors),
      cycleCounter(owner.cycleCounter) {
  frontEnd.InitColors(colorMap);
  frameBuffer = frontEnd.GetFrameBuffer();
  frameBufferPitch = frontEnd.GetFrameBufferPitch();
  frameRow = frameBuffer;
  // From here on the pipeline learns of changes through QueueDrawWrite, so it has to begin with
  // the registers as they stand.
  CopyRegistersToPipeline();
}

// The source is latched even while masked, so enabling it later through register 0x1A still raises
// the interrupt.
void VicChip::RaiseInterrupt(uint8_t source) {
  irqFlags |= source;
  if (irqMask & source) {
    irqFlags |= 0x80;
    cpu.RaiseIrqFromVic();
  }
}

// The three results are offsets within the 16K bank; bankBase is combined with them separately.
// With memoryPointers 0x15 the matrix lies at 0x0400, the characters at 0x1000 and the bitmap at
// 0.
void VicChip::UpdateMemoryPointers() {
  matrixBase = static_cast<uint16_t>((memoryPointers << 6) & 0x3C00);
  characterBase = static_cast<uint16_t>((memoryPointers << 10) & 0x3800);
  bitmapBase = static_cast<uint16_t>((memoryPointers << 10) & 0x2000);
}

// The index counts from register 0x20: 0 is the border, 1-4 the backgrounds, 5-6 the shared sprite
// colours and 7-14 the sprites' own, so register 0x27 gives index 7 and sprite 0.
void VicChip::UpdateColorCache(int index, uint8_t value) {
  const uint8_t pixel = colorMap[value];
  if (index == 0) {
    borderPixel = pixel;
  } else if (index <= 4) {
    backgroundPixel[index - 1] = pixel;
  } else if (index <= 6) {
    spriteMulticolorPixel[index - 5] = pixel;
  } else {
    spriteColorPixel[index - 7] = pixel;
  }
}

// A new compare value equal to the current line interrupts at once, in the middle of the line.
// Writing the same value again does nothing, so it cannot trigger a second time.
void VicChip::ChangeRasterCompare(uint16_t compare) {
  if (compare == rasterCompare) return;
  rasterCompare = compare;
  if (rasterCompare == rasterLine) RaiseInterrupt(kRasterInterrupt);
}

// Reads without side effects, which is why GetState uses it. Bits that hold nothing read as 1.
uint8_t VicChip::PeekRegister(int reg) const {
  reg &= 0x3F;
  if (reg < 0x10) return (reg & 1) ? spriteY[reg >> 1] : static_cast<uint8_t>(spriteX[reg >> 1]);
  switch (reg) {
    case 0x10: return spriteXMsb;
    case 0x11: return static_cast<uint8_t>(((rasterLine & 0x100) >> 1) | (control1 & 0x7F));
    case 0x12: return static_cast<uint8_t>(rasterLine);
    case 0x13: return lightPenX;
    case 0x14: return lightPenY;
    case 0x15: return spriteEnable;
    case 0x16: return control2 | 0xC0;
    case 0x17: return spriteYExpansion;
    case 0x18: return memoryPointers | 0x01;
    case 0x19: return irqFlags | 0x70;
    case 0x1A: return irqMask | 0xF0;
    case 0x1B: return spritePriority;
    case 0x1C: return spriteMulticolor;
    case 0x1D: return spriteXExpansion;
    case 0x1E: return spriteSpriteCollisions;
    case 0x1F: return spriteBackgroundCollisions;
    default:
      if (reg <= 0x2E) return colorRegisters[reg - 0x20] | 0xF0;
      return 0xFF;
  }
}

uint8_t VicChip::ReadRegister(int reg) {
  reg &= 0x3F;
  const uint8_t value = PeekRegister(reg);
  // Reading a collision register clears it, so the value has to be taken first.
  if (reg == 0x1E) spriteSpriteCollisions = 0;
  if (reg == 0x1F) spriteBackgroundCollisions = 0;
  return value;
}

void VicChip::WriteRegister(int reg, uint8_t value) {
  reg &= 0x3F;
  if (reg < 0x10) {
    const int n = reg >> 1;
    if (reg & 1) {
      spriteY[n] = value;
    } else {
      spriteX[n] = static_cast<uint16_t>((spriteX[n] & 0x100) | value);
      QueueDrawWrite(reg, value);
    }
    return;
  }
  switch (reg) {
    case 0x10:
      spriteXMsb = value;
      for (int n = 0; n < 8; ++n) {
        spriteX[n] = static_cast<uint16_t>((spriteX[n] & 0xFF) | (((value >> n) & 1) << 8));
      }
      QueueDrawWrite(reg, value);
      break;
    case 0x11:
      // A clear in cycles 15-54 in display state has a g-access of the
      // display in the next cycle.
      fetchMode = static_cast<uint8_t>(value & 0x60);
      if ((control1 & ~value & 0x20) && displayState && cycle >= 16 && cycle <= 55) fetchMode |= kBitmapHeld;
      // Stored only after the test above, which needs the old value to see bit 5 go from 1 to 0.
      control1 = value;
      yScroll = value & 7;
      ChangeRasterCompare(static_cast<uint16_t>((rasterCompare & 0xFF) | ((value & 0x80) << 1)));
      if (rasterLine == 0x30 && (value & 0x10)) {
        badLinesEnabled = true;
        badLine = yScroll == 0;
      } else {
        badLine = rasterLine >= 0x30 && rasterLine <= 0xF7 && (rasterLine & 7) == yScroll &&
                  badLinesEnabled;
      }
      QueueDrawWrite(reg, value);
      break;
    case 0x12: ChangeRasterCompare(static_cast<uint16_t>((rasterCompare & 0x100) | value)); break;
    case 0x15: spriteEnable = value; break;
    case 0x16:
      control2 = value;
      QueueDrawWrite(reg, value);
      break;
    case 0x17:
      spriteYExpansion = value;
      // Sprites without Y expansion keep their flip-flop set, since ToggleExpansionFlipFlops
      // touches only expanded ones; AdvanceSpriteBases then moves their base each time.
      spriteExpansionFlipFlops |= static_cast<uint8_t>(~value);
      break;
    case 0x18:
      memoryPointers = value;
      UpdateMemoryPointers();
      break;
    case 0x19:
      // A 1 bit acknowledges its source, and bit 7 is dropped to be formed anew. With flags 0x85,
      // mask 0x01 and value 0x01, 0x04 remains, which is masked, so the line is released.
      irqFlags = irqFlags & ~value & 0x0F;
      if ((irqFlags & irqMask) == 0) {
        cpu.ReleaseIrqFromVic();
      } else {
        irqFlags |= 0x80;
      }
      break;
    case 0x1A:
      irqMask = value & 0x0F;
      if ((irqMask & irqFlags) == 0) {
        irqFlags &= 0x7F;
        cpu.ReleaseIrqFromVic();
      } else {
        irqFlags |= 0x80;
        cpu.RaiseIrqFromVic();
      }
      break;
    case 0x1B:
      spritePriority = value;
      QueueDrawWrite(reg, value);
      break;
    case 0x1C:
      spriteMulticolor = value;
      QueueDrawWrite(reg, value);
      break;
    case 0x1D:
      spriteXExpansion = value;
      QueueDrawWrite(reg, value);
      break;
    default:
      if (reg >= 0x20 && reg <= 0x2E) {
        colorRegisters[reg - 0x20] = value;
        QueueDrawWrite(reg, value);
      }
      break;  // $13, $14, $1E, $1F and $2F-$3F are read-only or unused
  }
}

void VicChip::ChangeBank(int bank) {
  bankBase = static_cast<uint16_t>((bank & 3) * 0x4000);
  UpdateMemoryPointers();
}

void VicChip::LatchLightPen() {
  // Only the first trigger counts until lightPenTriggered is cleared; later ones leave the latched
  // position alone.
  if (lightPenTriggered) return;
  lightPenTriggered = true;
  lightPenX = static_cast<uint8_t>(BeamX() / 2);
  lightPenY = static_cast<uint8_t>(rasterLine);
  RaiseInterrupt(kLightPenInterrupt);
}

}  // namespace kolvo

namespace kolvo {

// 4 after cycle 13, 8 more each cycle on.
uint16_t VicChip::BeamX() const {
  // Adding the line length keeps the remainder from going negative before cycle 14. With 63
  // cycles, cycle 14 gives 4, cycle 13 gives 500 and cycle 1 gives 404.
  return static_cast<uint16_t>(4 + 8 * ((cycle - 14 + kCyclesPerLine) % kCyclesPerLine));
}

}  // namespace kolvo
