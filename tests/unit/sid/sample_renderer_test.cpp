/*
 * Checks the sound renderer's register decoding, oscillators, envelopes and filter by rendering
 * samples directly, with no audio output attached. Most tests set up a voice through register
 * writes, render a block and compare it sample by sample with a small model of the same arithmetic
 * kept in the test. Others read or set the renderer's fields to reach states that the samples
 * alone would not show. The volume history must be filled before rendering, because the DC level
 * under each sample comes from past lines and not from the current register.
 */
#include "sid/sample_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "settings/settings.h"
#include "unit/sid/fake_audio_output.h"

namespace kolvo {
namespace {

// Phases are 24 bits wide, and the models wrap them with this mask after each step.
constexpr uint32_t kPhaseMask = 0xFFFFFF;
// Amplitude of a voice at envelope level $FFFFFF and master volume 15.
constexpr int32_t kFullAmplitude = (15 * 0xFFFFFFll) >> 20;
// 15 * $FFFFFF is 251,658,225, just 15 short of 240 * 2^20, so the shift gives 239 and not 240.
static_assert(kFullAmplitude == 239);

// Rounds toward minus infinity, as an arithmetic right shift does, where plain division rounds
// toward zero. For example -1 / 1024 gives -1 here instead of 0.
int64_t FloorDiv(int64_t value, int64_t divisor) {
  int64_t quotient = value / divisor;
  if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --quotient;
  return quotient;
}

// DC level of the master volume as a 16-bit value: the volume register
// steps 4369 per unit from 32768, wrapping at 65536.
int32_t DcLevel(int volume) { return (32768 + 4369 * volume) % 65536; }

// One sample with a single audible voice playing 16-bit wave value `wave`.
int16_t SampleOf(int volume, int32_t amplitude, uint32_t wave) {
  // Widening the wave before subtracting 32768 keeps the result signed. At volume 15 and amplitude
  // 239, wave 0 gives 8,388,352 - 7,831,552 = 556,800, which becomes sample 543; wave $FFFF gives
  // 15839.
  const int64_t sum = int64_t{DcLevel(volume)} * 256 + int64_t{amplitude} * (int64_t{wave} - 32768);
  return static_cast<int16_t>(FloorDiv(sum, 1024));
}

// Triangle wave value for a 24-bit phase.
uint32_t TriangleOf(uint32_t phase) {
  // The 13-bit index rises over the first half of the phase and is mirrored in the second, so the
  // peak lies around $800000.
  uint32_t index = phase >> 11;
  if (index >= 4096) index = 8191 - index;
  // Stretches 12 bits to 16 by repeating the top four at the bottom, so that index 4095 reaches
  // $FFFF and not $FFF0.
  return (index * 16) | (index / 256);
}

// The renderer gets no output, so emulated lines only record the volume and samples appear only
// when a test asks for them. The settings guard undoes changes to CurrentSettings after each test.
class SampleRendererTest : public ::testing::Test {
 protected:
  void Write(int reg, uint8_t value) { renderer.WriteRegister(reg, value); }

  // Fills the whole volume history with one master volume.
  void SetVolume(uint8_t value) {
    // The register also holds the filter mode in its upper bits, so passing $1F selects low-pass
    // as well as volume 15, and a plain volume selects filter type 0.
    Write(24, value);
    for (int line = 0; line < SampleRenderer::kHistoryLines; ++line) renderer.EmulateLine();
  }

  std::vector<int16_t> Render(int count) {
    std::vector<int16_t> samples(count);
    // RenderSamples takes its size in bytes, two per sample.
    renderer.RenderSamples(samples.data(), count * 2);
    return samples;
  }

  void SetFrequency(int voice, uint16_t frequency) {
    // Each voice owns seven consecutive registers, with the low byte of the frequency first.
    Write(7 * voice, frequency & 0xFF);
    Write(7 * voice + 1, frequency >> 8);
  }

  // Brings a voice to its full envelope level (attack rate 0, sustain 15)
  // with its phase held at 0, then lets the oscillator run from 0.
  void StartAtFullLevel(int voice, uint8_t waveformBits) {
    Write(7 * voice + 5, 0x00);
    Write(7 * voice + 6, 0xF0);
    // Bit 0 is the gate and bit 3 the test bit, so the envelope rises while the phase stays at 0.
    Write(7 * voice + 4, waveformBits | 0x09);
    // The fastest attack needs 105 samples, so 200 are enough to reach the top, and sustain 15
    // then holds it there.
    Render(200);
    ASSERT_EQ(renderer.voices[voice].envelopeLevel, 0xFFFFFFu);
    ASSERT_EQ(renderer.voices[voice].accumulator, 0u);
    // Dropping only the test bit keeps the gate on; the next sample is the first to advance the
    // phase, to exactly one increment.
    Write(7 * voice + 4, waveformBits | 0x01);
  }

  test::SettingsGuard settings;
  SampleRenderer renderer{nullptr};
};

// The product is truncated, not the factor: $1000 gives 4096 * 22.3412 = 91,509, whereas 4096 * 22
// would give 90,112.
TEST_F(SampleRendererTest, FrequencyRegistersGiveThePhaseIncrementOfThePalClock) {
  // 985,248 Hz / 44,100 Hz per register unit, truncated.
  const struct {
    uint16_t frequency;
    uint32_t increment;
  } cases[] = {{0, 0}, {1, 22}, {0x0100, 5719}, {0x1000, 91509}, {7382, 164922}, {0xFFFF, 1464132}};
  for (const auto& c : cases) {
    SetFrequency(1, c.frequency);
    EXPECT_EQ(renderer.voices[1].frequency, c.frequency);
    EXPECT_EQ(renderer.voices[1].increment, c.increment) << "frequency " << c.frequency;
  }
}

TEST_F(SampleRendererTest, RegisterWritesDecodeIntoTheVoicesAndTheFilter) {
  Write(9, 0x34);
  Write(10, 0xF5);  // only the low nybble counts
  EXPECT_EQ(renderer.voices[1].pulseWidth, 0x534);

  // The upper nybble picks the attack rate and the lower one the decay rate. Attack and decay
  // share one rate scale: entry 3 is 15176 and entry 10 is 737.
  Write(12, 0x3A);
  EXPECT_EQ(renderer.voices[1].attackIncrement, 15176u);
  EXPECT_EQ(renderer.voices[1].decayDecrement, 737u);
  // Sustain 8 repeats its nybble through all 24 bits, giving $888888, so that 15 gives the full
  // $FFFFFF.
  Write(13, 0x8F);
  EXPECT_EQ(renderer.voices[1].sustainLevel, 0x888888u);
  EXPECT_EQ(renderer.voices[1].releaseDecrement, 46u);

  // Control of voice 1: noise, ring, sync; the sync bit belongs to voice 0,
  // which restarts voice 1.
  Write(11, 0x86);
  EXPECT_EQ(renderer.voices[1].waveform, 8);
  EXPECT_TRUE(renderer.voices[1].ring);
  EXPECT_FALSE(renderer.voices[1].test);
  EXPECT_TRUE(renderer.voices[0].synchronisesNext);
  EXPECT_FALSE(renderer.voices[1].synchronisesNext);
  Write(4, 0x02);  // voice 0's sync bit: voice 2 restarts it
  EXPECT_TRUE(renderer.voices[2].synchronisesNext);

  Write(23, 0xA5);  // resonance 10, voices 0 and 2 filtered, bit 3 ignored
  EXPECT_EQ(renderer.filterResonance, 10);
  EXPECT_TRUE(renderer.voices[0].filtered);
  EXPECT_FALSE(renderer.voices[1].filtered);
  EXPECT_TRUE(renderer.voices[2].filtered);
  Write(24, 0xD9);  // voice 3 off (ignored), high + low pass, volume 9
  EXPECT_EQ(renderer.masterVolume, 9);
  EXPECT_EQ(renderer.filterType, 5);
  Write(22, 0x80);
  EXPECT_EQ(renderer.filterCutoff, 0x80);
  // Register 21 must leave the cutoff alone; only register 22 sets it.
  Write(21, 0x07);
  EXPECT_EQ(renderer.filterCutoff, 0x80);

  // Registers past the mode/volume register change nothing.
  const SidVoice before = renderer.voices[0];
  for (int reg = 25; reg < 32; ++reg) Write(reg, 0xFF);
  EXPECT_EQ(renderer.masterVolume, 9);
  EXPECT_EQ(renderer.voices[0].frequency, before.frequency);
}

TEST_F(SampleRendererTest, SilenceIsTheDcLevelOfTheMasterVolume) {
  for (int volume = 0; volume < 16; ++volume) {
    SetVolume(static_cast<uint8_t>(volume));
    // The level does not rise steadily with the volume. Volume 7 gives 63351 and sample 15837, but
    // volume 8 wraps to 2184 and gives 546.
    const int16_t expected = static_cast<int16_t>(DcLevel(volume) * 256 / 1024);
    for (int16_t sample : Render(882)) ASSERT_EQ(sample, expected) << "volume " << volume;
  }
  SetVolume(0);
  EXPECT_EQ(Render(1)[0], 8192);
  SetVolume(15);
  EXPECT_EQ(Render(1)[0], 8191);
}

TEST_F(SampleRendererTest, OneRasterLineOfVolumeMovesTheDcLevelForAboutThreeSamples) {
  // 15,600 lines/s against 44,100 samples/s: a line lasts 2.83 samples.
  const int16_t quiet = static_cast<int16_t>(DcLevel(0) / 4);
  const int16_t loud = static_cast<int16_t>(DcLevel(7) / 4);
  for (int changedLine : {0, 1, 17, 100, 311}) {
    renderer.Reset();
    for (int line = 0; line < SampleRenderer::kHistoryLines; ++line) {
      Write(24, line == changedLine ? 7 : 0);
      renderer.EmulateLine();
    }
    const std::vector<int16_t> samples = Render(882);
    // Sample i plays line floor(i * 23182 / 65536) counted from the oldest,
    // so line L covers samples ceil(L * 65536 / 23182) up to the start of L + 1.
    const int first = static_cast<int>((int64_t{changedLine} * 65536 + 23181) / 23182);
    const int end = static_cast<int>((int64_t{changedLine + 1} * 65536 + 23181) / 23182);
    EXPECT_GE(end - first, 2);
    EXPECT_LE(end - first, 3);
    for (int i = 0; i < 882; ++i) {
      ASSERT_EQ(samples[i], i >= first && i < end ? loud : quiet) << "line " << changedLine << " sample " << i;
    }
  }
}

TEST_F(SampleRendererTest, SawtoothHasTheExpectedPeriodAndAmplitude) {
  SetVolume(15);
  SetFrequency(0, 0x1000);
  StartAtFullLevel(0, 0x20);
  const std::vector<int16_t> samples = Render(1000);
  int16_t lowest = INT16_MAX;
  int16_t highest = INT16_MIN;
  for (int i = 0; i < 1000; ++i) {
    // The factor is i + 1 because the oscillator advances before its wave is read, so the first
    // sample already stands at one increment.
    const uint32_t phase = static_cast<uint32_t>((i + 1) * 91509ull) & kPhaseMask;
    ASSERT_EQ(samples[i], SampleOf(15, kFullAmplitude, phase >> 8)) << "sample " << i;
    lowest = std::min(lowest, samples[i]);
    highest = std::max(highest, samples[i]);
  }
  // 2^24 / 91509 = 183.3 samples per period: 5 drops in 1000 samples.
  int drops = 0;
  // A sawtooth falls only where its phase wraps, so counting falling steps counts periods.
  for (int i = 1; i < 1000; ++i) drops += samples[i] < samples[i - 1];
  EXPECT_EQ(drops, 5);
  // From -239 * 32768 to 239 * 32767 around the DC level, then >> 10; the
  // samples come within one step (91509 / 256 * 239 / 1024) of both ends.
  EXPECT_NEAR(lowest, (32767 * 256 - 239 * 32768) / 1024, 84);
  EXPECT_NEAR(highest, (32767 * 256 + 239 * 32767) / 1024, 84);
}

TEST_F(SampleRendererTest, PulseWidthSetsWhereThePulseIsHigh) {
  SetVolume(15);
  const int16_t low = SampleOf(15, kFullAmplitude, 0);
  const int16_t high = SampleOf(15, kFullAmplitude, 0xFFFF);

  // Width 0: high for every nonzero phase.
  SetFrequency(0, 0x1000);
  Write(2, 0x00);
  Write(3, 0x00);
  StartAtFullLevel(0, 0x40);
  // The increment 91509 is odd, so the 24-bit phase cannot come back to 0 within these 2000
  // samples and the pulse never drops.
  for (int16_t sample : Render(2000)) ASSERT_EQ(sample, high);
  // While the test bit holds the phase at 0 the pulse is low.
  Write(4, 0x49);
  for (int16_t sample : Render(10)) ASSERT_EQ(sample, low);

  // Width $FFF: high only above $FFF000.
  renderer.Reset();
  SetVolume(15);
  SetFrequency(0, 0xFFFF);
  Write(2, 0xFF);
  Write(3, 0xFF);
  StartAtFullLevel(0, 0x40);
  const std::vector<int16_t> samples = Render(44100);
  // Only 4095 of the 2^24 phases lie above the threshold, so about 11 of 44,100 samples should be
  // high. The two bounds below keep the loop from passing on a pulse that never rises or rises too
  // often.
  int highCount = 0;
  for (int i = 0; i < 44100; ++i) {
    const uint32_t phase = static_cast<uint32_t>((i + 1) * 1464132ull) & kPhaseMask;
    ASSERT_EQ(samples[i], phase > 0xFFF000 ? high : low) << "sample " << i;
    highCount += samples[i] == high;
  }
  EXPECT_GT(highCount, 0);
  EXPECT_LT(highCount, 44100 / 100);
}

TEST_F(SampleRendererTest, NoiseFollowsTheSharedGeneratorAndHoldsAtFrequencyZero) {
  SetVolume(15);
  SetFrequency(0, 0x2000);
  StartAtFullLevel(0, 0x80);
  const uint32_t increment = renderer.voices[0].increment;
  const std::vector<int16_t> samples = Render(3000);
  uint32_t phase = 0;
  // The model starts from state 1 and so relies on no noise step having happened yet; the held
  // phase in StartAtFullLevel ensures that for this voice.
  uint32_t state = 1;
  uint32_t held = 0;
  for (int i = 0; i < 3000; ++i) {
    phase = (phase + increment) & kPhaseMask;
    // The generator steps each time the phase passes $100000.
    if (phase > 0x100000) {
      // The first step turns 1 into 1,103,527,590, whose bits 16 to 23 are $C6, so the held wave
      // becomes $C600. Until the phase has passed the threshold the wave is 0.
      state = state * 1103515245u + 12345u;
      held = ((state >> 16) & 0xFF) << 8;
      phase &= 0xFFFFF;
    }
    ASSERT_EQ(samples[i], SampleOf(15, kFullAmplitude, held)) << "sample " << i;
  }

  // With no phase movement the generator is not stepped, so the last noise value must stand still.
  SetFrequency(0, 0);
  const int16_t last = Render(1)[0];
  for (int16_t sample : Render(5000)) ASSERT_EQ(sample, last);
}

TEST_F(SampleRendererTest, TestBitHoldsThePhaseAtZero) {
  SetFrequency(2, 0x4000);
  // Register 18 is the control register of voice 2; $28 is sawtooth with the test bit and no gate.
  // The oscillator obeys the test bit whatever the envelope does.
  Write(18, 0x28);
  Render(500);
  EXPECT_EQ(renderer.voices[2].accumulator, 0u);
  Write(18, 0x20);
  Render(1);
  EXPECT_EQ(renderer.voices[2].accumulator, renderer.voices[2].increment);
}

TEST_F(SampleRendererTest, SyncRestartsTheNextVoiceWhenThePreviousOneWraps) {
  SetVolume(15);
  // Voice 0 is silent but runs; voice 1's sawtooth is restarted by it.
  SetFrequency(0, 0x0800);
  SetFrequency(1, 0x1CD6);
  // The test bit holds voice 0 at phase 0 while voice 1 is brought to full level. Without it voice
  // 0 would run on for those 200 samples and the model, which starts both at 0, would not match.
  Write(4, 0x08);
  StartAtFullLevel(1, 0x22);
  Write(4, 0x00);
  const uint32_t increment0 = renderer.voices[0].increment;
  const uint32_t increment1 = renderer.voices[1].increment;
  const std::vector<int16_t> samples = Render(4000);
  uint32_t phase0 = 0;
  uint32_t phase1 = 0;
  int restarts = 0;
  for (int i = 0; i < 4000; ++i) {
    phase0 += increment0;
    // Voice 0 moves first, and a wrap clears voice 1 before its own step. On a restart voice 1
    // therefore sounds at one increment, not at 0.
    if (phase0 > 0x1000000) {
      phase1 = 0;
      ++restarts;
    }
    phase0 &= kPhaseMask;
    phase1 = (phase1 + increment1) & kPhaseMask;
    ASSERT_EQ(samples[i], SampleOf(15, kFullAmplitude, phase1 >> 8)) << "sample " << i;
  }
  // Voice 0 advances 45,754 per sample, so 4000 samples take it through 10.9 periods and give 10
  // restarts.
  EXPECT_GE(restarts, 10);

  // Without the sync bit the sawtooth runs free.
  Write(11, 0x21);
  EXPECT_FALSE(renderer.voices[0].synchronisesNext);
}

TEST_F(SampleRendererTest, RingModulationFlipsTheTriangleByThePreviousVoicesTopBit) {
  SetVolume(15);
  SetFrequency(0, 0x0733);
  SetFrequency(1, 0x2000);
  // Holds voice 0 at phase 0 during the setup so that both oscillators start together, as the
  // model assumes.
  Write(4, 0x08);
  StartAtFullLevel(1, 0x14);
  Write(4, 0x00);
  const uint32_t increment0 = renderer.voices[0].increment;
  const uint32_t increment1 = renderer.voices[1].increment;
  const std::vector<int16_t> samples = Render(3000);
  uint32_t phase0 = 0;
  uint32_t phase1 = 0;
  int flipped = 0;
  for (int i = 0; i < 3000; ++i) {
    phase0 = (phase0 + increment0) & kPhaseMask;
    phase1 = (phase1 + increment1) & kPhaseMask;
    // Flipping the top phase bit swaps the rising and falling halves of the triangle, which turns
    // a wave value v into $FFFF - v.
    const uint32_t ringed = phase1 ^ (phase0 & 0x800000);
    flipped += ringed != phase1;
    ASSERT_EQ(samples[i], SampleOf(15, kFullAmplitude, TriangleOf(ringed))) << "sample " << i;
  }
  EXPECT_GT(flipped, 500);
}

TEST_F(SampleRendererTest, CombinedWaveformsComeFromTheirTables) {
  SetVolume(15);
  struct Case {
    uint8_t waveformBits;
    uint32_t phase;  // held by writing the accumulator between samples
    uint32_t wave;
  };
  const Case cases[] = {
      {0x30, 127u << 16, 0x3C3C},  {0x30, 64u << 16, 0},         {0x50, 128u << 16, 0xFFFF},
      {0x50, 193u << 16, 0x4040},  {0x60, 255u << 16, 0x7878},   {0x60, 126u << 16, 0},
      {0x70, 128u << 16, 0},       {0x50, 95u << 16, 0}  // a table step at or below the pulse width
  };
  Write(2, 0x00);
  Write(3, 0x06);  // pulse width $600: phase must be above $600000
  for (const Case& c : cases) {
    // Repeating the setup for each case clears the phase set by the previous one; the gate stays
    // on, so the level is still full.
    StartAtFullLevel(0, c.waveformBits);
    renderer.voices[0].accumulator = c.phase;
    // A zero increment makes the rendered sample use exactly the phase written above.
    renderer.voices[0].increment = 0;
    EXPECT_EQ(Render(1)[0], SampleOf(15, kFullAmplitude, c.wave))
        << "waveform " << int{c.waveformBits} << " phase " << c.phase;
  }
  // Noise combined with anything is silent, not a low level.
  StartAtFullLevel(0, 0x90);
  // Silence is the bare DC level, 8191. A wave value of 0 at full amplitude would give 543
  // instead, so the two cannot be confused.
  EXPECT_EQ(Render(1)[0], SampleOf(15, 0, 0));
}

TEST_F(SampleRendererTest, AttackTakesTwoToTheTwentyFourOverTheRateSamples) {
  const uint32_t rates[16] = {160199, 45056, 22885, 15176, 9676, 6553, 5399, 4606,
                              3678,   1475,  737,   461,   369,   123,  73,   46};
  for (int rate = 0; rate < 16; ++rate) {
    renderer.Reset();
    Write(5, static_cast<uint8_t>(rate << 4));
    Write(6, 0xF0);
    Write(4, 0x01);
    // Rounds 2^24 / rate up. For rate 0, 16,777,216 / 160,199 = 104.7 gives 105: 104 full steps
    // reach 16,660,696, and the next would pass the top and is cut to $FFFFFF.
    const int samples = static_cast<int>((0x1000000u + rates[rate] - 1) / rates[rate]);
    Render(samples - 1);
    EXPECT_EQ(renderer.voices[0].envelopeState, EnvelopeState::Attack) << "rate " << rate;
    EXPECT_EQ(renderer.voices[0].envelopeLevel, (samples - 1) * rates[rate]) << "rate " << rate;
    Render(1);
    EXPECT_EQ(renderer.voices[0].envelopeState, EnvelopeState::DecaySustain) << "rate " << rate;
    EXPECT_EQ(renderer.voices[0].envelopeLevel, 0xFFFFFFu) << "rate " << rate;
    if (rate == 0) {
      EXPECT_EQ(samples, 105);
    }
    if (rate == 15) {
      EXPECT_EQ(samples, 364723);  // 364,722 full steps plus the one that tops out
    }
  }
}

TEST_F(SampleRendererTest, ReleaseSlowsDownAsTheLevelFalls) {
  // Levels (in units of 65536) where the decrement is shifted right by 0-5.
  const struct {
    int from;
    int to;
    int shift;
  } segments[] = {{256, 96, 0}, {96, 56, 1}, {56, 28, 2}, {28, 16, 3}, {16, 8, 4}, {8, 0, 5}};
  const struct {
    uint8_t rate;
    uint32_t decrement;
  } cases[] = {{0, 160199}, {5, 6553}, {9, 1475}, {12, 369}};
  for (const auto& c : cases) {
    double expected = 0;
    for (const auto& segment : segments) {
      // Sums the time spent in each segment. For decrement 160199 that is 65.5 + 32.7 + 45.8 +
      // 39.3 + 52.4 + 104.7, about 340 samples, against 105 without the slowing.
      expected += (segment.from - segment.to) * 65536.0 / (c.decrement >> segment.shift);
    }
    renderer.Reset();
    Write(5, 0x00);
    Write(6, static_cast<uint8_t>(0xF0 | c.rate));
    Write(4, 0x01);
    Render(200);
    Write(4, 0x00);
    ASSERT_EQ(renderer.voices[0].envelopeState, EnvelopeState::Release);
    int samples = 0;
    // The cap ends the loop should the voice never become idle. Rendering one sample at a time
    // makes the count exact.
    while (renderer.voices[0].envelopeState != EnvelopeState::Idle && samples < 2000000) {
      Render(1);
      ++samples;
    }
    // The level falls in whole steps and can overrun each of the six boundaries, hence the fixed
    // allowance of 6 beside the relative one.
    EXPECT_NEAR(samples, expected, 6 + expected * 0.001) << "rate " << int{c.rate};
    EXPECT_EQ(renderer.voices[0].envelopeLevel, 0u);
  }
}

TEST_F(SampleRendererTest, DecayStopsAtTheSustainLevel) {
  for (int sustain : {0, 8, 15}) {
    renderer.Reset();
    Write(5, 0x00);
    Write(6, static_cast<uint8_t>(sustain << 4));
    Write(4, 0x01);
    Render(20000);
    EXPECT_EQ(renderer.voices[0].envelopeState, EnvelopeState::DecaySustain);
    // The level must land exactly on the sustain value although the steps do not divide the
    // distance, so the last step is cut short. Sustain 0 also stays in DecaySustain, because only
    // a release leads to Idle here.
    EXPECT_EQ(renderer.voices[0].envelopeLevel, sustain * 0x111111u) << "sustain " << sustain;
  }
}

TEST_F(SampleRendererTest, GateRisingInReleaseAttacksFromTheCurrentLevel) {
  Write(5, 0x80);
  Write(6, 0xF9);
  Write(4, 0x01);
  // Attack rate 8 tops out after 4562 samples, so the release starts from full level. 3000 steps
  // of 1475 then bring it to about 12.35 million, well away from both ends.
  Render(5000);
  Write(4, 0x00);
  Render(3000);
  ASSERT_EQ(renderer.voices[0].envelopeState, EnvelopeState::Release);
  const uint32_t level = renderer.voices[0].envelopeLevel;
  ASSERT_GT(level, 0u);
  ASSERT_LT(level, 0xFFFFFFu);
  Write(4, 0x01);
  EXPECT_EQ(renderer.voices[0].envelopeState, EnvelopeState::Attack);
  Render(1);
  // The attack continues from the level that was left, by one step of rate 8, instead of starting
  // again from 0.
  EXPECT_EQ(renderer.voices[0].envelopeLevel, level + 3678);
}

TEST_F(SampleRendererTest, GateFallingWhileIdleStaysIdle) {
  Write(4, 0x01);
  Write(4, 0x00);
  // Setting the fields by hand combines an idle envelope with a gate that is on, so the write
  // below is a falling gate that must not start a release.
  renderer.voices[0].envelopeState = EnvelopeState::Idle;
  renderer.voices[0].gate = true;
  Write(4, 0x00);
  EXPECT_EQ(renderer.voices[0].envelopeState, EnvelopeState::Idle);
  Render(10);
  EXPECT_EQ(renderer.voices[0].envelopeLevel, 0u);
}

// Filter coefficients worked out in double precision from the 6581 cutoff
// curves, for comparison with the renderer's single-precision ones.
struct Coefficients {
  double gain, d1, d2, g1, g2;
};

Coefficients ExpectedCoefficients(int type, int cutoff, int resonance) {
  if (type == 0) return {0, 0, 0, 0, 0};
  if (type == 7) return {1, 0, 0, 0, 0};
  const double c = cutoff;
  // Types 1 and 3 follow one cutoff curve and the remaining computed types the other.
  const double hz = (type == 1 || type == 3)
                        ? 227.755 - 1.7635 * c - 0.0176385 * std::pow(c, 2) + 0.00333484 * std::pow(c, 3) -
                              0.00000905683 * std::pow(c, 4)
                        : 366.374 - 14.0052 * c + 0.603212 * std::pow(c, 2) - 0.000880196 * std::pow(c, 3);
  // Frequency as a fraction of 22,050 Hz, half the sample rate. Low-pass with cutoff 20 gives
  // 210.7 Hz, or 0.0096, which is raised to 0.01. Staying off 0 and 1 also keeps sin(theta) away
  // from zero in the band gain.
  const double w = std::clamp(hz / 22050.0, 0.01, 0.99);
  const double theta = w * std::numbers::pi;
  double g2 = resonance / 75.0 + 0.55 + (w - 1) * w * 1.2;
  double g1 = -2 * std::cos(theta) * std::sqrt(g2);
  // This comes after g1, which must be worked out from the smaller value.
  if (type == 3 || type == 6) g2 += 0.1;
  // A two-pole recursion is stable only while |g1| stays below 1 + g2, with g2 below 1; cutting it
  // to g2 + 0.99 leaves a small margin.
  if (std::fabs(g1) >= g2 + 1) g1 = std::copysign(g2 + 0.99, g1);
  const double bandGain = (1 + std::cos(theta)) / 4 * (1 + g1 + g2) / std::sin(theta);
  switch (type) {
    case 1:
    case 3:
      // The gain makes a constant input come out unchanged: the input terms sum to 1 + 2 + 1 = 4,
      // which cancels the division by 4. The high-pass case does the same at half the sample rate.
      return {(1 + g1 + g2) / 4, 2, 1, g1, g2};
    case 4:
    case 6:
      return {(1 + g2 - g1) / 4, -2, 1, g1, g2};
    case 2:
      return {bandGain, 0, -1, g1, g2};
    default:
      // These input terms cancel a tone at exactly theta, which makes a notch.
      return {bandGain, -2 * std::cos(theta), 1, g1, g2};
  }
}

TEST_F(SampleRendererTest, FilterCoefficientsForEveryTypeCutoffAndResonance) {
  for (int type = 0; type < 8; ++type) {
    for (int cutoff : {0, 20, 64, 128, 200, 255}) {
      for (int resonance : {0, 8, 15}) {
        // The fields are set directly, so no register write triggers the computation and it has to
        // be called explicitly.
        renderer.filterType = static_cast<uint8_t>(type);
        renderer.filterCutoff = static_cast<uint8_t>(cutoff);
        renderer.filterResonance = static_cast<uint8_t>(resonance);
        renderer.ComputeFilterCoefficients();
        const Coefficients expected = ExpectedCoefficients(type, cutoff, resonance);
        const auto near = [](double actual, double wanted) {
          // The tolerance is relative above 1 and absolute below it, since many of the expected
          // values are 0.
          return std::fabs(actual - wanted) <= 2e-5 * std::max(1.0, std::fabs(wanted));
        };
        EXPECT_TRUE(near(renderer.gain, expected.gain) && near(renderer.d1, expected.d1) &&
                    near(renderer.d2, expected.d2) && near(renderer.g1, expected.g1) &&
                    near(renderer.g2, expected.g2))
            << "type " << type << " cutoff " << cutoff << " resonance " << resonance << ": gain "
            << renderer.gain << "/" << expected.gain << " d1 " << renderer.d1 << "/" << expected.d1 << " d2 "
            << renderer.d2 << "/" << expected.d2 << " g1 " << renderer.g1 << "/" << expected.g1 << " g2 "
            << renderer.g2 << "/" << expected.g2;
      }
    }
  }
}

TEST_F(SampleRendererTest, FilterRegistersRecomputeOnlyOnChangeAndWithFiltersOn) {
  CurrentSettings.SIDFilters = false;
  Write(24, 0x1F);
  Write(22, 0x40);
  Write(23, 0xF0);
  EXPECT_EQ(renderer.gain, 1.0f);  // untouched

  CurrentSettings.SIDFilters = true;
  // 123 is a marker that a computation would overwrite. The registers written while filters were
  // off were still stored, so repeating their values counts as no change.
  renderer.gain = 123.0f;
  Write(22, 0x40);  // same cutoff
  Write(23, 0xF1);  // same resonance, new routing
  Write(24, 0x1A);  // same type, new volume
  EXPECT_EQ(renderer.gain, 123.0f);
  Write(22, 0x41);
  EXPECT_NE(renderer.gain, 123.0f);

  // A new type clears the filter's memory; the same type keeps it.
  renderer.x1 = renderer.x2 = renderer.y1 = renderer.y2 = 5.0f;
  Write(24, 0x1F);
  EXPECT_EQ(renderer.y1, 5.0f);
  // $1F and $2F differ in the filter type, 1 against 2, while the volume stays the same.
  Write(24, 0x2F);
  EXPECT_EQ(renderer.x1 + renderer.x2 + renderer.y1 + renderer.y2, 0.0f);
  EXPECT_EQ(renderer.filterType, 2);

  // Applying settings recomputes whatever SIDFilters says.
  CurrentSettings.SIDFilters = false;
  renderer.gain = 123.0f;
  renderer.ApplySettings(CurrentSettings);
  EXPECT_NE(renderer.gain, 123.0f);
}

TEST_F(SampleRendererTest, RoutedVoicesGoThroughTheFilterOnlyWithFiltersOn) {
  SetVolume(15);
  SetFrequency(0, 0x1000);
  StartAtFullLevel(0, 0x20);
  // Until a filter register is written the filter passes its input.
  CurrentSettings.SIDFilters = true;
  // Routing is set on the field so that register 23 is not touched and the coefficients keep their
  // initial pass-through values.
  renderer.voices[0].filtered = true;
  const std::vector<int16_t> passed = Render(400);
  for (int i = 0; i < 400; ++i) {
    const uint32_t phase = static_cast<uint32_t>((i + 1) * 91509ull) & kPhaseMask;
    ASSERT_EQ(passed[i], SampleOf(15, kFullAmplitude, phase >> 8)) << "sample " << i;
  }

  // Filter type 0 with a computed filter: the routed voice is gone.
  Write(23, 0x01);
  // The new cutoff triggers the computation, and type 0 sets all coefficients to zero, leaving
  // only the DC level.
  Write(22, 0x80);
  for (int16_t sample : Render(400)) ASSERT_EQ(sample, SampleOf(15, 0, 0));

  // With the filter off the routed voice is heard as it is.
  CurrentSettings.SIDFilters = false;
  // The oscillator kept running while the voice was muted by the filter, so the model picks up
  // from its present phase.
  const uint32_t phaseBefore = renderer.voices[0].accumulator;
  const std::vector<int16_t> unfiltered = Render(100);
  for (int i = 0; i < 100; ++i) {
    const uint32_t phase = static_cast<uint32_t>(phaseBefore + (i + 1) * 91509ull) & kPhaseMask;
    ASSERT_EQ(unfiltered[i], SampleOf(15, kFullAmplitude, phase >> 8)) << "sample " << i;
  }
}

TEST_F(SampleRendererTest, FilteredPathIsTheTwoPoleRecursionOfTheVoice) {
  CurrentSettings.SIDFilters = true;
  SetVolume(0x1F);  // low-pass, volume 15
  Write(23, 0x81);
  Write(22, 0x60);
  SetFrequency(0, 0x0C00);
  StartAtFullLevel(0, 0x20);
  // The setup sent 200 samples through the filter; its memory is cleared so that it starts equal
  // to the model's.
  renderer.x1 = renderer.x2 = renderer.y1 = renderer.y2 = 0.0f;
  const uint32_t increment = renderer.voices[0].increment;
  // The coefficients are taken from the renderer, so a mismatch here points to the recursion and
  // not to how they were computed.
  const float gain = renderer.gain, d1 = renderer.d1, d2 = renderer.d2, g1 = renderer.g1, g2 = renderer.g2;
  const std::vector<int16_t> samples = Render(2000);
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (int i = 0; i < 2000; ++i) {
    const uint32_t phase = static_cast<uint32_t>((i + 1) * uint64_t{increment}) & kPhaseMask;
    const int32_t voice = kFullAmplitude * (static_cast<int32_t>(phase >> 8) - 32768);
    const float x = static_cast<float>(voice) * gain;
    // The samples must match exactly, so the model works in float as well. The input is scaled by
    // the gain before it is stored, so the delayed inputs already include it.
    const float y = d1 * x1 + d2 * x2 - g1 * y1 - g2 * y2 + x;
    y2 = y1;
    y1 = y;
    x2 = x1;
    x1 = x;
    // The filter output is cut toward zero to an integer first; only the sum with the DC level is
    // rounded down.
    const int64_t sum = int64_t{DcLevel(15)} * 256 + static_cast<int32_t>(y);
    ASSERT_EQ(samples[i], static_cast<int16_t>(FloorDiv(sum, 1024))) << "sample " << i;
  }
}

TEST_F(SampleRendererTest, LowPassPassesASteadyLevelThatHighAndBandPassBlock) {
  CurrentSettings.SIDFilters = true;
  const int16_t heldLow = SampleOf(15, kFullAmplitude, 0);
  const int16_t silent = SampleOf(15, 0, 0);
  const struct {
    uint8_t mode;
    // For a constant input the high-pass terms 1 - 2 + 1 and the band-pass terms 1 - 1 cancel,
    // leaving the DC level, while low-pass keeps the input at full height.
    int16_t settled;
  } cases[] = {{0x1F, heldLow}, {0x4F, silent}, {0x2F, silent}};
  for (const auto& c : cases) {
    renderer.Reset();
    SetVolume(c.mode);
    Write(23, 0xF1);
    Write(22, 0x30);
    // A pulse held low by the test bit: a constant input.
    Write(5, 0x00);
    Write(6, 0xF0);
    Write(4, 0x49);
    // 20,000 samples let the attack finish and the filter's response die away before the last
    // sample is compared; one step of tolerance allows for float rounding.
    const std::vector<int16_t> samples = Render(20000);
    EXPECT_NEAR(samples.back(), c.settled, 1) << "mode " << int{c.mode};
  }
}

}  // namespace
}  // namespace kolvo
