/*
 * Checks a SID chip wired into a whole machine: what register reads return, when the audio output
 * is opened, polled and closed, and what survives a settings change, a reset or a state record.
 * Each test builds a rig whose front end hands the machine a recording output, then drives the
 * chip through register writes or the machine through cycles. Results are read from the chip's
 * register image, from the renderer's fields and from the output's call log. The renderer exists
 * only for the digital SID type, while the register image is kept for every type tested.
 */
#include "sid/sid_chip.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/machine.h"
#include "settings/settings.h"
#include "sid/sample_renderer.h"
#include "unit/sid/fake_audio_output.h"

namespace kolvo {
namespace {

using Calls = std::vector<std::string>;

class FrontEndWithAudio : public FrontEnd {
 public:
  FrontEndWithAudio(Machine& owner, AudioOutput& audio) : FrontEnd(owner), audio_(audio) {}
  AudioOutput* Audio() override { return &audio_; }

 private:
  AudioOutput& audio_;
};

// A machine whose front end plays through a recording output.
struct MachineWithAudio {
  explicit MachineWithAudio(int sidType) {
    // Set before the machine is built, because the chip picks its renderer from this setting
    // during construction.
    CurrentSettings.SIDType = sidType;
    machine = std::make_unique<Machine>(
        [this](Machine& owner) { return std::make_unique<FrontEndWithAudio>(owner, output); });
  }
  // The cast is unchecked, so use it only with the digital type; with no renderer it yields null.
  SampleRenderer* Renderer() const { return static_cast<SampleRenderer*>(machine->sid->renderer.get()); }

  test::SettingsGuard settings;
  // Declared before the machine so that it is destroyed after it: the front end holds a reference
  // to this object.
  test::FakeAudioOutput output;
  std::unique_ptr<Machine> machine;
};

void ExpectRegisterReadBack(SidChip& sid) {
  sid.WriteRegister(0x18, 0x0F);
  EXPECT_EQ(sid.ReadRegister(0x00), 0x0F);
  EXPECT_EQ(sid.ReadRegister(0x04), 0x0F);  // write-only: the last write to any register
  EXPECT_EQ(sid.ReadRegister(0x1F), 0x0F);

  // A read of a readable register leaves its value on the bus.
  for (int paddle : {0x19, 0x1A}) {
    // Puts a different value on the bus first, so the 0xFF read back below can only come from the
    // paddle read.
    sid.WriteRegister(0x05, 0x77);
    EXPECT_EQ(sid.ReadRegister(paddle), 0xFF);
    EXPECT_EQ(sid.ReadRegister(0x00), 0xFF) << "after reading " << paddle;
  }
  sid.WriteRegister(0x12, 0x20);  // voice 3 sawtooth
  for (int readable : {0x1B, 0x1C}) {
    sid.WriteRegister(0x05, 0x77);
    const uint8_t value = sid.ReadRegister(readable);
    // No cycles run between the read and the peek, so the oscillator and envelope cannot have
    // moved on.
    EXPECT_EQ(value, sid.PeekRegister(readable));
    EXPECT_EQ(sid.ReadRegister(0x00), value) << "after reading " << readable;
  }

  // The register image keeps every write, also to read-only registers.
  sid.WriteRegister(0x3B, 0x12);  // reduced to $1B
  EXPECT_EQ(sid.registers[0x1B], 0x12);
  EXPECT_EQ(sid.registers[0x18], 0x0F);
}

TEST(SidChip, RegistersReadBackTheSameWithAndWithoutSound) {
  for (int sidType : {Settings::SidDigital, Settings::SidNone, Settings::SidCard}) {
    SCOPED_TRACE("SIDType " + std::to_string(sidType));
    MachineWithAudio rig(sidType);
    SidChip& sid = *rig.machine->sid;
    EXPECT_EQ(sid.renderer != nullptr, sidType == Settings::SidDigital);
    ExpectRegisterReadBack(sid);
    if (sidType != Settings::SidDigital) {
      // Silent: the audio output is never touched, even across lines and pauses.
      rig.machine->RunCycles(63 * 20);
      rig.machine->Pause();
      rig.machine->Resume();
      rig.machine->RunCycles(63 * 2);
      EXPECT_TRUE(rig.output.calls.empty());
      EXPECT_EQ(rig.output.doneQueries, 0);
    }
  }
}

TEST(SidChip, TheMachinePollsTheOutputOncePerRasterLine) {
  MachineWithAudio rig(Settings::SidDigital);
  rig.machine->RunCycles(63 * 10);
  // A raster line is 63 cycles, so 630 cycles give ten polls and ten history steps.
  EXPECT_EQ(rig.output.doneQueries, 10);
  EXPECT_EQ(rig.Renderer()->historyIndex, 10);
}

TEST(SidChip, MachinePauseClosesTheOutputAndResumeReopensItAtTheNextLine) {
  MachineWithAudio rig(Settings::SidDigital);
  // Drops the calls logged while the machine was built, as a digital renderer opens and queues its
  // buffers at once.
  rig.output.calls.clear();
  rig.machine->Pause();
  EXPECT_EQ(rig.output.calls, (Calls{"Close"}));
  rig.machine->Resume();
  EXPECT_EQ(rig.output.calls, (Calls{"Close"}));
  rig.machine->RunCycles(63);
  EXPECT_EQ(rig.output.calls, (Calls{"Close", "Open", "Queue0", "Queue1"}));
}

TEST(SidChip, ChangingSidTypeReplacesTheRendererAndReplaysTheRegisters) {
  MachineWithAudio rig(Settings::SidDigital);
  Machine& machine = *rig.machine;
  machine.sid->WriteRegister(0x00, 0x34);
  machine.sid->WriteRegister(0x01, 0x12);
  machine.sid->WriteRegister(0x18, 0x1A);
  // Kept only to compare addresses; the object is gone once the type changes.
  const SoundRenderer* original = machine.sid->renderer.get();

  // Same type: the renderer and its open output stay.
  Settings next = CurrentSettings;
  machine.ApplySettings(next);
  EXPECT_EQ(machine.sid->renderer.get(), original);
  EXPECT_EQ(rig.output.calls, (Calls{"Open", "Queue0", "Queue1"}));

  next.SIDType = Settings::SidNone;
  // CurrentSettings still holds the previous type during this call and is assigned afterwards; the
  // switch back below keeps the same order.
  machine.ApplySettings(next);
  CurrentSettings = next;
  EXPECT_EQ(machine.sid->renderer, nullptr);
  EXPECT_EQ(rig.output.calls.back(), "Close");
  machine.sid->WriteRegister(0x02, 0x56);  // kept in the image while silent

  rig.output.calls.clear();
  next.SIDType = Settings::SidDigital;
  machine.ApplySettings(next);
  CurrentSettings = next;
  ASSERT_NE(rig.Renderer(), nullptr);
  EXPECT_EQ(rig.output.calls, (Calls{"Open", "Queue0", "Queue1"}));
  // Low byte 0x34 and high byte 0x12 were written before the old renderer went away, so the new
  // one can only have them from the image.
  EXPECT_EQ(rig.Renderer()->voices[0].frequency, 0x1234);
  EXPECT_EQ(rig.Renderer()->voices[0].pulseWidth, 0x56);
  // Volume is the low nibble of 0x1A; the high nibble selects the filter mode.
  EXPECT_EQ(rig.Renderer()->masterVolume, 0x0A);
  // Coefficients are computed on applying, whatever SIDFilters says:
  // low-pass, so no longer the pass-through of a reset filter.
  EXPECT_NE(rig.Renderer()->d1, 0.0f);
}

TEST(SidChip, ResetClearsTheImageAndTheRenderer) {
  MachineWithAudio rig(Settings::SidDigital);
  SidChip& sid = *rig.machine->sid;
  // Voices are seven registers apart, so 0x0E is the low frequency byte of voices[2].
  sid.WriteRegister(0x0E, 0x99);
  sid.WriteRegister(0x18, 0x0F);
  sid.Reset();
  EXPECT_EQ(sid.lastWrittenByte, 0);
  EXPECT_EQ(sid.ReadRegister(0x00), 0);
  for (uint8_t value : sid.registers) ASSERT_EQ(value, 0);
  EXPECT_EQ(rig.Renderer()->voices[2].frequency, 0);
  EXPECT_EQ(rig.Renderer()->masterVolume, 0);
}

TEST(SidChip, StateRecordCarriesTheWritableRegistersAndFixedReadOnlyValues) {
  MachineWithAudio rig(Settings::SidDigital);
  SidChip& sid = *rig.machine->sid;
  // Also writes the read-only registers, so the image holds 0x59 at 0x19 while the record must
  // still report 0xFF there.
  for (int reg = 0; reg < 32; ++reg) sid.WriteRegister(reg, static_cast<uint8_t>(0x40 + reg));

  const SidState saved = sid.GetState();
  uint8_t bytes[29];
  // 25 writable registers plus four read-only values; equal sizes rule out padding that would
  // shift the byte offsets below.
  static_assert(sizeof saved == sizeof bytes);
  std::memcpy(bytes, &saved, sizeof bytes);
  for (int reg = 0; reg < 25; ++reg) EXPECT_EQ(bytes[reg], 0x40 + reg);
  EXPECT_EQ(bytes[25], 0xFF);
  EXPECT_EQ(bytes[26], 0xFF);
  EXPECT_EQ(bytes[27], sid.PeekRegister(0x1B));
  EXPECT_EQ(bytes[28], sid.PeekRegister(0x1C));

  // Zeroes the image, so whatever is found there later came from the record.
  sid.Reset();
  SidState loaded = saved;
  loaded.paddles[0] = 0x11;
  loaded.oscillator3 = 0x22;
  loaded.envelope3 = 0x33;
  sid.SetState(loaded);
  // The envelope level is restored although its image byte stays 0: reads of this register do not
  // come from the image.
  EXPECT_EQ(sid.PeekRegister(0x1C), 0x33);
  for (int reg = 0; reg < 25; ++reg) EXPECT_EQ(sid.registers[reg], 0x40 + reg);
  EXPECT_EQ(sid.registers[0x19], 0);  // only the writable registers are taken
  EXPECT_EQ(sid.registers[0x1B], 0);
  // ... and they reach the renderer.
  EXPECT_EQ(rig.Renderer()->voices[1].frequency, 0x4847);
  EXPECT_EQ(rig.Renderer()->masterVolume, 0x58 & 0x0F);
  // Register 0x16 alone, 0x40 + 0x16; the 0x55 written to 0x15 does not show in this field.
  EXPECT_EQ(rig.Renderer()->filterCutoff, 0x56);
}

}  // namespace
}  // namespace kolvo
