// Oscillator 3 and envelope 3 as a program reads them: their values after a
// known number of cycles, and catching up in one go giving the same state as
// catching up cycle by cycle.

#include "sid/sid_readback.h"

#include <vector>

#include <gtest/gtest.h>

namespace kolvo {
namespace {

struct RegisterWrite {
  int reg;
  uint8_t value;
};

SidReadback Configured(const std::vector<RegisterWrite>& writes) {
  SidReadback sid;
  for (const RegisterWrite& w : writes) sid.Write(w.reg, w.value);
  return sid;
}

bool SameState(const SidReadback& a, const SidReadback& b) {
  return a.accumulator[0] == b.accumulator[0] && a.accumulator[1] == b.accumulator[1] &&
         a.accumulator[2] == b.accumulator[2] && a.pulsePhase == b.pulsePhase && a.noise == b.noise && a.noiseShiftDelay == b.noiseShiftDelay && a.envelope == b.envelope &&
         a.envelopeCounter == b.envelopeCounter && a.rateCounter == b.rateCounter &&
         a.exponentCounter == b.exponentCounter && a.exponentPeriod == b.exponentPeriod &&
         a.statePipeline == b.statePipeline && a.envelopePipeline == b.envelopePipeline &&
         a.exponentialPipeline == b.exponentialPipeline && a.resetRateCounter == b.resetRateCounter &&
         a.holdZero == b.holdZero;
}

TEST(SidReadback, CatchingUpAtOnceEqualsCycleByCycle) {
  struct Case {
    const char* name;
    std::vector<RegisterWrite> writes;
    uint32_t cycles;
  };
  const std::vector<Case> cases = {
      {"sawtooth", {{14, 0x34}, {15, 0x12}, {18, 0x20}}, 100000},
      {"noise", {{14, 0xFF}, {15, 0xFF}, {18, 0x88}, {18, 0x80}}, 200000},
      {"noise and pulse write back", {{14, 0x00}, {15, 0x40}, {17, 0x08}, {18, 0xC0}}, 200000},
      {"pulse", {{14, 0x89}, {15, 0x07}, {17, 0x08}, {18, 0x40}}, 100000},
      {"sync from voice 2", {{7, 0x00}, {8, 0x30}, {14, 0x00}, {15, 0x11}, {18, 0x22}}, 50000},
      {"attack, decay to sustain", {{19, 0x22}, {20, 0x80}, {18, 0x21}}, 300000},
      {"release to zero", {{19, 0x00}, {20, 0xF3}, {18, 0x21}, {18, 0x20}}, 300000},
      {"release after a full attack", {{19, 0x00}, {20, 0x03}, {18, 0x21}}, 3000},
      {"long wait at the sustain level", {{19, 0x00}, {20, 0x80}, {18, 0x21}}, 1000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SidReadback atOnce = Configured(c.writes);
    SidReadback stepped = atOnce;
    atOnce.Advance(c.cycles);
    for (uint32_t i = 0; i < c.cycles; ++i) stepped.Advance(1);
    EXPECT_TRUE(SameState(atOnce, stepped));
    EXPECT_EQ(atOnce.Oscillator3(), stepped.Oscillator3());
    EXPECT_EQ(atOnce.Envelope3(), stepped.Envelope3());
  }
}

TEST(SidReadback, OscillatorValues) {
  // The phase adders come up at $555555 (the oscinit program checks it).
  SidReadback sid = Configured({{18, 0x20}});
  EXPECT_EQ(sid.Oscillator3(), 0x55);
  // The noise register, one shift on from all ones (noiseinit).
  EXPECT_EQ(Configured({{18, 0x80}}).Oscillator3(), 0xFE);

  // The test bit holds the phase at zero; sawtooth is its top byte.
  sid = Configured({{14, 0x34}, {15, 0x12}, {18, 0x28}, {18, 0x20}});
  sid.Advance(1000);
  EXPECT_EQ(sid.Oscillator3(), ((0x1234u * 1000) >> 16) & 0xFF);

  // Noise: the test bit keeps the register as it is until held for long,
  // then fills it with ones; its release shifts in the inverse of bit 17
  // (the noisetest program checks both).
  sid = Configured({{18, 0x80}});
  sid.noise = 0x123456;
  sid.Write(18, 0x88);
  sid.Advance(100);
  EXPECT_EQ(sid.noise, 0x123456u);
  sid.Advance(SidReadback::kNoiseResetCycles);
  EXPECT_EQ(sid.Oscillator3(), 0xFF);
  sid.Write(18, 0x80);
  EXPECT_EQ(sid.noise, 0x7FFFFEu);
  EXPECT_EQ(sid.Oscillator3(), 0xFE);

  // Noise shifts two cycles after phase bit 19 rises: at frequency $1000
  // from phase 0 the rise comes with cycle 128, the shift with cycle 130,
  // however the cycles are caught up (oscsample1-6581's noise samples).
  for (const std::vector<uint32_t>& chunks :
       std::vector<std::vector<uint32_t>>{{130}, {128, 2}, {129, 1}, {127, 2, 1}, std::vector<uint32_t>(130, 1)}) {
    sid = Configured({{14, 0x00}, {15, 0x10}, {18, 0x88}, {18, 0x80}});
    sid.noise = 0x123456;
    uint32_t done = 0;
    for (uint32_t cycles : chunks) {
      sid.Advance(cycles);
      done += cycles;
      EXPECT_EQ(sid.noise, done < 130 ? 0x123456u : 0x2468ADu) << done << " of " << chunks.size() << " chunks";
    }
  }

  // Sawtooth mixed with a waveform that pulls the top line low: the phase
  // loses its top bit the cycle after it sets (osc_topbit). At frequency
  // $1000 the top bit sets with cycle $800.
  const struct {
    uint8_t waves;
    uint32_t phaseAfter;
  } tops[] = {
      {0x20, 0x900000},  // sawtooth alone
      {0x30, 0x100000},  // with triangle
      {0x60, 0x100000},  // with pulse
      {0xA0, 0x100000},  // with noise, the register clear
      {0xA0 | 0x40, 0x100000},
  };
  for (const auto& top : tops) {
    sid = Configured({{14, 0x00}, {15, 0x10}, {18, static_cast<uint8_t>(top.waves | 0x08)}, {18, top.waves}});
    sid.noise = 0;
    sid.Advance(0x900);
    EXPECT_EQ(sid.accumulator[2], top.phaseAfter) << std::hex << int{top.waves};
    if (top.waves != 0x20) {
      EXPECT_LT(sid.Oscillator3(), 0x80) << std::hex << int{top.waves};
    }
  }

  // Pulse: all ones from the pulse width on, a cycle late (the
  // waveforms-40 program shows the delay).
  sid = Configured({{14, 0x00}, {15, 0x10}, {16, 0x00}, {17, 0x08}, {18, 0x48}, {18, 0x40}});
  sid.Advance(0x800);
  EXPECT_EQ(sid.Oscillator3(), 0x00);
  sid.Advance(1);
  EXPECT_EQ(sid.Oscillator3(), 0xFF);

  // Triangle rises to its peak at half the period, then falls.
  sid = Configured({{14, 0x00}, {15, 0x10}, {18, 0x18}, {18, 0x10}});
  sid.Advance(0x400);
  EXPECT_EQ(sid.Oscillator3(), 0x80);
  sid.Advance(0x400);
  EXPECT_EQ(sid.Oscillator3(), 0xFF);

  // No waveform: the last output stays.
  sid = Configured({{14, 0x34}, {15, 0x12}, {18, 0x28}, {18, 0x20}});
  sid.Advance(5000);
  const uint8_t last = sid.Oscillator3();
  sid.Write(18, 0x00);
  sid.Advance(5000);
  EXPECT_EQ(sid.Oscillator3(), last);
}

// The test bit and a noise waveform mixed with triangle or sawtooth (zero at
// phase 0). Setting the bit latches the mix into the tapped bits; changing
// waveforms while it stays set writes nothing. Its release clears the tapped
// bits after the shift, and before it too when the mix was selected on both
// sides of the write. From a register of ones; the release shifts in the
// inverse of bit 17.
TEST(SidReadback, TestBitWritesTheMixBack) {
  constexpr uint32_t kTapped = 0x144A25;   // bits 20 18 14 11 9 5 2 0
  constexpr uint32_t kShifted = 0x7FFFFE;  // ones shifted once
  constexpr uint32_t kClearedShifted = ((0x7FFFFF & ~kTapped) << 1) & 0x7FFFFF;
  const struct {
    uint8_t from, before, after;
    uint32_t noise;
  } cases[] = {
      // The bit already set (noise alone), the waveform changed under it.
      {0x88, 0x88, 0x80, kShifted},                  // noise alone
      {0x88, 0xC8, 0xC0, kShifted},                  // pulse is high
      {0x88, 0xA8, 0x80, kShifted},                  // mix only before
      {0x88, 0x98, 0xA0, kShifted & ~kTapped},       // mix only after
      {0x88, 0xA8, 0xA0, kClearedShifted & ~kTapped},  // both
      {0x88, 0xE8, 0x90, kShifted & ~kTapped},       // no common mix
      // Noise and pulse after all four: the lines of output bits 4-6 are
      // still low when the shift latches (bits 0, 2, 5, then shifted).
      {0x88, 0xF8, 0xC0, kShifted & ~0x4Au},
      {0x88, 0xD8, 0xC0, kShifted & ~0x4Au},
      {0x88, 0xC8, 0xC0, kShifted},  // noise and pulse held all along
      // The bit set together with the mix.
      {0x80, 0xA8, 0x80, kClearedShifted},
      {0x80, 0xF8, 0x80, kClearedShifted},
      {0x80, 0xC8, 0x80, kShifted},  // pulse is high
  };
  for (const auto& c : cases) {
    SidReadback sid = Configured({{18, c.from}});
    sid.noise = 0x7FFFFF;
    sid.Write(18, c.before);
    sid.Write(18, c.after);
    EXPECT_EQ(sid.noise, c.noise) << std::hex << int{c.from} << " -> " << int{c.before} << " -> " << int{c.after};
  }
}

// The shift clocked by the oscillator, noise with pulse (high at width 0)
// long selected: a tapped bit stays up only when the lines beside its own
// are high too, the top line needing only the one below.
TEST(SidReadback, ShiftKeepsOnlyLinesWithHighNeighbours) {
  const struct {
    uint32_t before, after;
  } cases[] = {
      {0x7FFFFF, 0x7FFFFC},                        // all but the lowest line held
      {1u << 20 | 1u << 18 | 1u << 11, 1u << 21},  // the top held; below it and a lone one not
      {1u << 14 | 1u << 11 | 1u << 9, 1u << 12},   // only the middle one of three held
  };
  for (const auto& c : cases) {
    SidReadback sid = Configured({{18, 0xC0}});
    sid.noisePulseCycles = SidReadback::kNoisePulseSettleCycles;  // long running
    sid.noise = c.before;
    sid.accumulator[2] = 0x07FFFF;  // one step below the clocking bit
    sid.frequency[2] = 1;
    sid.Advance(1 + SidReadback::kNoiseShiftDelay);
    EXPECT_EQ(sid.noise, c.after) << std::hex << c.before;
  }
}

// Noise with pulse (high at width 0) from noise alone, the register full of
// ones and the oscillator stopped so that nothing shifts after the first.
TEST(SidReadback, NoiseWithPulseRunningDrivesItsLinesLow) {
  constexpr uint32_t kSettle = SidReadback::kNoisePulseSettleCycles;
  const struct {
    const char* name;
    uint8_t first, second;
    uint32_t cycles;  // after the second write
    uint8_t oscillator3;
  } cases[] = {
      {"running", 0xC0, 0xC0, 6, 0x00},
      {"test bit set again", 0xC0, 0xC8, 6, 0x00},
      {"risen again", 0xC0, 0xC0, kSettle, 0xFE},
      {"test bit held from the start", 0xC8, 0xC8, 6, 0xFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SidReadback sid = Configured({{18, 0x88}});
    sid.noise = 0x7FFFFF;
    sid.Write(18, c.first);
    sid.Advance(6);
    sid.Write(18, c.second);
    sid.Advance(c.cycles);
    EXPECT_EQ(sid.Oscillator3(), c.oscillator3);
  }
}

// Cycles until envelope 3 reads `level`, one cycle at a time.
uint32_t CyclesUntil(SidReadback& sid, uint8_t level) {
  uint32_t cycles = 0;
  while (sid.Envelope3() != level && cycles < 10'000'000) {
    sid.Advance(1);
    ++cycles;
  }
  return cycles;
}

TEST(SidReadback, EnvelopeTiming) {
  // Attack rate 0: a step every 9 cycles up to $FF, then decay towards the
  // sustain level (the envrate program measures the periods).
  SidReadback sid = Configured({{19, 0x00}, {20, 0xA0}, {18, 0x01}});
  EXPECT_LE(CyclesUntil(sid, 1), 13u);
  EXPECT_EQ(CyclesUntil(sid, 11), 90u);
  CyclesUntil(sid, 0xFF);
  sid.Advance(100000);
  EXPECT_EQ(sid.Envelope3(), 0xAA);
  EXPECT_EQ(sid.envelope, SidReadback::Envelope::DecaySustain);

  // Release slows down exponentially below $5D and stops at zero.
  sid.Write(18, 0x00);
  CyclesUntil(sid, 0x5C);
  EXPECT_EQ(CyclesUntil(sid, 0x5A), 2u * 18);
  CyclesUntil(sid, 0x05);
  EXPECT_EQ(CyclesUntil(sid, 0x04), 30u * 9);
  sid.Advance(1000000);
  EXPECT_EQ(sid.Envelope3(), 0x00);
  EXPECT_TRUE(sid.holdZero);

  // A rate lowered below the count makes the 15-bit counter run round first.
  sid = Configured({{19, 0xF0}, {18, 0x01}});
  sid.Advance(1000);
  sid.Write(19, 0x00);
  const uint32_t wait = CyclesUntil(sid, 1);
  EXPECT_GT(wait, 0x7FFFu - 1000);
  EXPECT_LT(wait, 0x7FFFu - 1000 + 20);
}

// A gate set while a release step is under way: the step still goes down
// unless the attack reaches the rate counter's restart first; attack steps
// follow at the rate's period from there (env_test_adra_2 on a 6581).
TEST(SidReadback, GateSetDuringAReleaseStep) {
  const struct {
    uint32_t cyclesAfterMatch;  // between the rate counter's match and the write
    int after6, after12;        // the level 6 and 12 cycles after the write
  } cases[] = {{0, +1, +2}, {1, -1, 0}, {2, -1, 0}, {3, -1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cyclesAfterMatch);
    SidReadback sid = Configured({{19, 0x00}, {20, 0x00}, {18, 0x01}});
    CyclesUntil(sid, 0xFF);
    CyclesUntil(sid, 0xC0);  // decay keeps the exponent period at 1
    sid.Write(18, 0x00);
    sid.Advance(50);
    while (!sid.resetRateCounter) sid.Advance(1);
    const int level = sid.envelopeCounter;
    sid.Advance(c.cyclesAfterMatch);
    sid.Write(18, 0x01);
    sid.Advance(6);
    EXPECT_EQ(sid.envelopeCounter - level, c.after6);
    sid.Advance(6);
    EXPECT_EQ(sid.envelopeCounter - level, c.after12);
  }
}

}  // namespace
}  // namespace kolvo
