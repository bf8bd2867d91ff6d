#pragma once

#include <cstdint>

namespace kolvo {

// What a program can read back from the 6581: the three oscillators (voice 3
// is synchronised by voice 2, voice 2 by voice 1), voice 3's waveform output
// with its noise shift register, and voice 3's envelope. It runs on the
// machine's cycles but only when asked: Advance catches up by the cycles
// elapsed since the last register access, in closed form where nothing
// couples the voices, cycle by cycle where something does (sync, noise
// mixed with another waveform).
class SidReadback {
 public:
  enum class Envelope : uint8_t { Attack, DecaySustain, Release };

  // Cycles between envelope steps, by the 4-bit rate.
  static constexpr uint16_t kRatePeriod[16] = {9,    32,   63,   95,    149,   220,   267,   313,
                                               392,  977,  1954, 3126,  3907,  11720, 19532, 31251};

  SidReadback();

  // The register write takes effect after the cycles before it have run.
  void Write(int reg, uint8_t value);
  void Advance(uint32_t cycles);
  // The chip's reset line: registers and envelopes cleared; the oscillators
  // and the noise register keep their state.
  void Reset();

  uint8_t Oscillator3() const { return static_cast<uint8_t>(WaveOutput() >> 4); }
  uint8_t Envelope3() const { return env3; }
  // A restored snapshot: voice 3's envelope as read, heading where its gate
  // says.
  void RestoreEnvelope3(uint8_t level);

  // Oscillators: 24-bit phase, frequency, control register.
  uint32_t accumulator[3];
  uint16_t frequency[3] = {};
  uint8_t control[3] = {};
  uint16_t pulseWidth3 = 0;  // 12 bits
  // The pulse comparator sees voice 3's phase of the cycle before.
  uint32_t pulsePhase = 0x555555;
  // 23-bit shift register. It comes up full of ones with one shift done:
  // the noiseinit program reads $FE straight after power-up.
  uint32_t noise = 0x7FFFFE;
  // How long the test bit of voice 3 has been held, up to the time it takes
  // to fill the noise register with ones: well over two frames, as
  // oscsample1-6581 finds the register unchanged after holding it that long.
  static constexpr uint32_t kNoiseResetCycles = 0x80000;
  // The register shifts this many cycles after phase bit 19 rises
  // (oscsample1-6581's noise samples); the cycles still to go, 0 for none.
  static constexpr uint8_t kNoiseShiftDelay = 2;
  uint8_t noiseShiftDelay = 0;
  uint32_t testHeldCycles = 0;
  // Noise mixed with pulse alone, once the oscillator runs, drives its lines
  // low within a few cycles; they stay low, the test bit set again or not,
  // and only rise again slowly (wf12nsr on a 6581). Set with the test bit
  // from the start the mix keeps the lines as they were (the wb_testsuite
  // programs). Cycles since it began to run, up to the time taken to rise.
  static constexpr uint32_t kNoisePulseSettleCycles = 0x80000;
  uint32_t noisePulseCycles = kNoisePulseSettleCycles;
  // The waveform output with no waveform selected: the last one, held.
  uint16_t heldOutput = 0;

  // Voice 3's envelope.
  Envelope envelope = Envelope::Release;
  Envelope nextState = Envelope::Release;
  uint8_t envelopeCounter = 0;
  uint8_t env3 = 0;  // the counter as the current cycle began
  uint8_t attackDecay = 0;
  uint8_t sustainRelease = 0;
  uint16_t rateCounter = 0;  // 15 bits
  uint16_t rateCompare = kRatePeriod[0] - 1;
  uint8_t exponentCounter = 0;
  uint8_t exponentPeriod = 1;
  // Cycles until a pending state change, envelope step or exponent counter
  // reset completes; 0 when none is pending.
  uint8_t statePipeline = 0;
  uint8_t envelopePipeline = 0;
  uint8_t exponentialPipeline = 0;
  bool resetRateCounter = false;
  // Whether the pending envelope step was scheduled by attack. A step
  // scheduled by decay or release stays a step down when the gate is set in
  // the cycles before it lands (env_test_adra_2); one scheduled by attack
  // goes down when the release arrives first.
  bool stepUp = false;
  // At zero after decay or release the counter stays until the next attack.
  bool holdZero = true;

 private:
  uint16_t WaveOutput() const;
  // The 12-bit waveform of voice 3 for these control bits (not noise).
  uint16_t ToneOutput(uint8_t waves) const;
  uint16_t NoiseOutput() const;
  static bool NoiseMixed(uint8_t waves);
  static bool NoisePulseOnly(uint8_t waves);
  static bool NoisePulseRunning(uint8_t waves);
  void PullTaps(uint16_t output);
  void WriteBack(uint8_t waves, uint16_t lowLines = 0);
  void ClockNoise();
  void StepOscillatorsOneCycle();
  void AdvanceOscillators(uint32_t cycles);
  void AdvanceEnvelope(uint32_t cycles);
  void ClockEnvelope();
  void ChangeState();
  void GateChanged(bool gate);
  void SetExponentPeriod();
  void SetRate();
  uint8_t SustainLevel() const { return static_cast<uint8_t>((sustainRelease >> 4) * 0x11); }
  static uint16_t RateCompare(unsigned rate) { return static_cast<uint16_t>(kRatePeriod[rate] - 1); }
  bool Coupled() const;
  bool SawtoothMixed() const;
};

}  // namespace kolvo
