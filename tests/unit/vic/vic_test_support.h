#pragma once
// A machine with the processor parked, stepped to exact raster positions,
// and a look at the picture by colour number.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "cpu/main_cpu.h"
#include "machine/front_end.h"
#include "machine/machine.h"
#include "settings/settings.h"
#include "vic/vic.h"

namespace kolvo::test {

// Keeps the processor harmless: a JMP to itself at `address`. Outside what
// the video tests look at: $9000-$9FFF of bank 2 is character ROM to the
// video chip.
inline void ParkProcessor(Machine& machine, uint16_t address = 0x9F00) {
  machine.ram[address] = 0x4C;
  machine.ram[address + 1] = static_cast<uint8_t>(address);
  machine.ram[address + 2] = static_cast<uint8_t>(address >> 8);
  machine.cpu->pc = address;
  machine.cpu->step = 0;
}

// The silent front end, noting what the machine asks of it at frame ends.
class RecordingFrontEnd : public FrontEnd {
 public:
  using FrontEnd::FrontEnd;
  void FrontEndStep() override {
    ++frameEnds;
    lineAtFrameEnd = machine.vic->rasterLine;
    cycleAtFrameEnd = machine.vic->cycle;
    rasterFlagAtFrameEnd = machine.vic->irqFlags & 0x01;
  }
  void DrawFrame(bool) override { ++framesShown; }

  int frameEnds = 0;
  int framesShown = 0;
  int lineAtFrameEnd = -1;
  int cycleAtFrameEnd = -1;
  bool rasterFlagAtFrameEnd = false;
};

class VicTest : public ::testing::Test {
 protected:
  static constexpr int kBorder = 14;
  static constexpr int kBackground = 6;

  VicTest()
      : machine([](Machine& owner) { return std::make_unique<RecordingFrontEnd>(owner); }),
        saved_(CurrentSettings) {
    ParkProcessor(machine);
    CurrentSettings.SkipFrames = 1;
    CurrentSettings.SpritesOn = true;
    CurrentSettings.SpriteCollisions = true;
  }
  ~VicTest() override { CurrentSettings = saved_; }

  // Runs whole machine cycles until the chip is about to perform `cycle`
  // (1-63) of raster line `line`.
  void RunTo(int line, int cycle) {
    for (int i = 0; i < 2 * VicChip::kCyclesPerFrame; ++i) {
      if (NextLine() == line && vic.cycle == cycle) return;
      machine.RunCycles(1);
    }
    FAIL() << "never reached line " << line << " cycle " << cycle;
  }

  // The line whose cycle vic.cycle comes next. The raster register moves
  // on in cycle 1, and to line 0 only in cycle 2.
  int NextLine() const {
    if (vic.cycle == 1) return (vic.rasterLine + 1) % VicChip::kLinesPerFrame;
    return vic.frameEndPending ? 0 : vic.rasterLine;
  }

  // Runs from the next frame start through one whole frame: afterwards the
  // frame buffer holds that frame.
  void DrawFrame() {
    RunTo(0, 3);
    machine.RunCycles(VicChip::kCyclesPerFrame);
  }

  uint8_t Pixel(int line, int column) const {
    return machine.frontEnd->GetFrameBuffer()[(line - VicChip::kFirstDrawnLine) * machine.frontEnd->GetFrameBufferPitch() + column];
  }

  // Compares every drawn pixel with `expected` (raster line, column) and
  // describes the first few differences.
  // An expected pixel no test program pins down: not compared.
  static constexpr int kAnyPixel = -1;

  ::testing::AssertionResult PictureIs(const std::function<int(int, int)>& expected,
                                       int firstLine = VicChip::kFirstDrawnLine,
                                       int lastLine = VicChip::kLastDrawnLine) const {
    std::ostringstream failures;
    int count = 0;
    for (int line = firstLine; line <= lastLine; ++line) {
      for (int column = 0; column < VicChip::kDrawnColumns; ++column) {
        const int want = expected(line, column);
        const int got = Pixel(line, column);
        if (want == kAnyPixel || want == got) continue;
        if (++count <= 5) failures << " line " << line << " column " << column << ": " << got << " (want " << want << ");";
      }
    }
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " pixels differ:" << failures.str();
  }

  void Poke(uint16_t address, uint8_t value) { machine.ram[address] = value; }
  void Fill(uint16_t address, int length, uint8_t value) { std::memset(&machine.ram[address], value, length); }
  void Write(int reg, uint8_t value) { vic.WriteRegister(reg, value); }

  // A blank text screen in bank 0: matrix $0400, characters $2000 (all
  // empty), colour RAM 1, background kBackground, border kBorder; DEN, 25
  // rows, 40 columns, Y scroll 3.
  void BlankTextScreen() {
    Fill(0x0400, 1000, 0x00);
    Fill(0x2000, 0x800, 0x00);
    std::memset(machine.colorRam.get(), 1, 1024);
    Write(0x18, 0x18);
    Write(0x11, 0x1B);
    Write(0x16, 0x08);
    Write(0x20, kBorder);
    Write(0x21, kBackground);
  }

  // The picture of BlankTextScreen: background inside the window.
  static int BlankPixel(int line, int column) {
    return line >= 0x33 && line <= 0xFA && column >= 32 && column <= 351 ? kBackground : kBorder;
  }

  Machine machine;
  VicChip& vic = *machine.vic;
  MainCpu& cpu = *machine.cpu;
  RecordingFrontEnd& frontEnd = static_cast<RecordingFrontEnd&>(*machine.frontEnd);

 private:
  Settings saved_;
};

}  // namespace kolvo::test
