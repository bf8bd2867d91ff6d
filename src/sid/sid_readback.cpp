#include "sid/sid_readback.h"

namespace kolvo {
namespace {

constexpr uint8_t kGate = 0x01;
constexpr uint8_t kSync = 0x02;
constexpr uint8_t kRing = 0x04;
constexpr uint8_t kTest = 0x08;
constexpr uint8_t kTriangle = 0x10;
constexpr uint8_t kSawtooth = 0x20;
constexpr uint8_t kPulse = 0x40;
constexpr uint8_t kNoise = 0x80;

constexpr uint32_t kPhaseMask = 0xFFFFFF;
constexpr uint32_t kNoiseClockBit = 0x080000;  // phase bit 19
constexpr uint16_t kSlowLines = 0x070;         // output bits 4-6

// The eight shift register bits that drive the noise output, and the
// output bit (of 12) each one drives.
constexpr int kNoiseTaps[8][2] = {{20, 11}, {18, 10}, {14, 9}, {11, 8}, {9, 7}, {5, 6}, {2, 5}, {0, 4}};

}  // namespace

// The phase adders come up with alternate bits set ($555555).
SidReadback::SidReadback() : accumulator{0x555555, 0x555555, 0x555555} {}

void SidReadback::Reset() {
  for (int voice = 0; voice < 3; ++voice) {
    frequency[voice] = 0;
    control[voice] = 0;
  }
  pulseWidth3 = 0;
  envelope = nextState = Envelope::Release;
  envelopeCounter = env3 = 0;
  attackDecay = sustainRelease = 0;
  rateCounter = 0;
  exponentCounter = 0;
  exponentPeriod = 1;
  statePipeline = envelopePipeline = exponentialPipeline = 0;
  resetRateCounter = false;
  holdZero = true;
  SetRate();
}

void SidReadback::RestoreEnvelope3(uint8_t level) {
  envelopeCounter = env3 = level;
  envelope = nextState = (control[2] & kGate) ? Envelope::DecaySustain : Envelope::Release;
  statePipeline = envelopePipeline = exponentialPipeline = 0;
  resetRateCounter = false;
  holdZero = level == 0;
  SetExponentPeriod();
  SetRate();
}

void SidReadback::Write(int reg, uint8_t value) {
  if (reg >= 21) return;
  const int voice = reg / 7;
  switch (reg % 7) {
    case 0: frequency[voice] = static_cast<uint16_t>((frequency[voice] & 0xFF00) | value); break;
    case 1: frequency[voice] = static_cast<uint16_t>((frequency[voice] & 0x00FF) | value << 8); break;
    case 2:
      if (voice == 2) pulseWidth3 = static_cast<uint16_t>((pulseWidth3 & 0x0F00) | value);
      break;
    case 3:
      if (voice == 2) pulseWidth3 = static_cast<uint16_t>((pulseWidth3 & 0x00FF) | (value & 0x0F) << 8);
      break;
    case 4: {
      const uint8_t old = control[voice];
      if (voice == 2) {
        if (NoisePulseRunning(value) && !NoisePulseRunning(old)) noisePulseCycles = 0;
        // With no waveform selected the output keeps its last value.
        if ((value & 0xF0) == 0 && (old & 0xF0) != 0) heldOutput = WaveOutput();
        // The test bit holds the noise register in the first half of a
        // shift with the feedback inverted, and its release completes that
        // shift; only held for long does the register fill with ones (the
        // noisetest program shows both).
        if ((value & kTest) && !(old & kTest)) {
          testHeldCycles = 0;
        } else if (!(value & kTest) && (old & kTest)) {
          // The selector's output overwrites the bits latched for the shift,
          // and again the register when the shift completes: first as driven
          // by the waveforms selected both before and after the write, then
          // by the new ones (the wb_testsuite programs).
          // Noise with pulse that follows a mix with triangle or sawtooth
          // (zero at phase 0) still has the lines of output bits 4-6 low:
          // on the 6581 those are the last to rise in the noise and pulse
          // mix (the wb_testsuite programs, F to C).
          const uint8_t common = static_cast<uint8_t>((old & value & 0xF0) | (old & 0x0F));
          const bool linesLow = NoisePulseOnly(common) && (old & (kTriangle | kSawtooth));
          WriteBack(common, linesLow ? kSlowLines : 0);
          noise = ((noise << 1) | (~noise >> 17 & 1)) & 0x7FFFFF;
          WriteBack(value);
        }
        if ((value ^ old) & kGate) GateChanged(value & kGate);
      }
      control[voice] = value;
      if (value & kTest) {
        accumulator[voice] = 0;
        // Setting the test bit begins the held half shift: the bits it
        // latches take the selector's output (noiselfsrinit clears the
        // register so); a waveform changed while the bit stays set writes
        // nothing until the release (the wb_testsuite programs).
        if (voice == 2 && !(old & kTest)) WriteBack(value);
      }
      break;
    }
    case 5:
      if (voice == 2) {
        attackDecay = value;
        if (envelope == Envelope::Attack) rateCompare = RateCompare(value >> 4);
        if (envelope == Envelope::DecaySustain) rateCompare = RateCompare(value & 0x0F);
      }
      break;
    case 6:
      if (voice == 2) {
        sustainRelease = value;
        if (envelope == Envelope::Release) rateCompare = RateCompare(value & 0x0F);
      }
      break;
  }
}

void SidReadback::SetRate() {
  switch (envelope) {
    case Envelope::Attack: rateCompare = RateCompare(attackDecay >> 4); break;
    case Envelope::DecaySustain: rateCompare = RateCompare(attackDecay & 0x0F); break;
    case Envelope::Release: rateCompare = RateCompare(sustainRelease & 0x0F); break;
  }
}

void SidReadback::Advance(uint32_t cycles) {
  if (cycles == 0) return;
  if ((control[2] & kTest) && testHeldCycles < kNoiseResetCycles) {
    testHeldCycles = cycles < kNoiseResetCycles - testHeldCycles ? testHeldCycles + cycles : kNoiseResetCycles;
    if (testHeldCycles == kNoiseResetCycles) noise = 0x7FFFFF;
  }
  AdvanceOscillators(cycles);
  AdvanceEnvelope(cycles);
}

// Sync resets a voice when the one before it wraps; noise mixed with
// another waveform writes the mix back into the noise register; sawtooth
// mixed with another writes the mix's top bit into the phase. Each needs
// every cycle.
bool SidReadback::SawtoothMixed() const {
  return (control[2] & kSawtooth) && (control[2] & (kTriangle | kPulse | kNoise));
}

bool SidReadback::Coupled() const {
  if ((control[0] | control[1] | control[2]) & kSync) return true;
  return SawtoothMixed() || NoiseMixed(control[2]);
}

void SidReadback::AdvanceOscillators(uint32_t cycles) {
  if (Coupled()) {
    for (uint32_t i = 0; i < cycles; ++i) StepOscillatorsOneCycle();
    return;
  }
  if (noiseShiftDelay != 0) {
    if (cycles >= noiseShiftDelay) {
      noiseShiftDelay = 0;
      ClockNoise();
    } else {
      noiseShiftDelay = static_cast<uint8_t>(noiseShiftDelay - cycles);
    }
  }
  for (int voice = 0; voice < 3; ++voice) {
    if (control[voice] & kTest) {
      if (voice == 2) pulsePhase = 0;
      continue;
    }
    const uint64_t start = accumulator[voice];
    const uint64_t end = start + static_cast<uint64_t>(frequency[voice]) * cycles;
    if (voice == 2) {
      // Each rise of phase bit 19 clocks the noise register; one cycle adds
      // less than 2^16, so no rise is skipped, and rises lie at least 16
      // cycles apart: only the last can still be on its way.
      const uint64_t last = (end + kNoiseClockBit) >> 20;
      uint64_t rises = last - ((start + kNoiseClockBit) >> 20);
      if (rises != 0) {
        const uint64_t risePhase = (last << 20) - kNoiseClockBit;
        const uint64_t riseCycle = (risePhase - start + frequency[2] - 1) / frequency[2];
        const uint64_t since = cycles - riseCycle;
        if (since < kNoiseShiftDelay) {
          noiseShiftDelay = static_cast<uint8_t>(kNoiseShiftDelay - since);
          --rises;
        }
      }
      // Every state but zero lies on one cycle of 2^23 - 1 shifts.
      rises %= 0x7FFFFF;
      for (uint64_t i = 0; i < rises; ++i) ClockNoise();
    }
    accumulator[voice] = static_cast<uint32_t>(end & kPhaseMask);
    if (voice == 2) pulsePhase = static_cast<uint32_t>((end - frequency[2]) & kPhaseMask);
  }
}

void SidReadback::StepOscillatorsOneCycle() {
  bool rose[3];
  // Sawtooth feeds the waveform line of bit 11 straight from the phase's
  // top bit, and the adder takes that bit back from the line: a mix that
  // pulls the line low clears it for the next cycle (osc_topbit).
  if (SawtoothMixed() && !(control[2] & kTest) && !(WaveOutput() & 0x800)) accumulator[2] &= ~0x800000u;
  pulsePhase = accumulator[2];
  if (noisePulseCycles < kNoisePulseSettleCycles) ++noisePulseCycles;
  if (noiseShiftDelay != 0 && --noiseShiftDelay == 0) ClockNoise();
  for (int voice = 0; voice < 3; ++voice) {
    const uint32_t old = accumulator[voice];
    if (control[voice] & kTest) {
      rose[voice] = false;
      continue;
    }
    accumulator[voice] = (old + frequency[voice]) & kPhaseMask;
    rose[voice] = !(old & 0x800000) && (accumulator[voice] & 0x800000);
    if (voice == 2 && !(old & kNoiseClockBit) && (accumulator[2] & kNoiseClockBit)) noiseShiftDelay = kNoiseShiftDelay;
  }
  for (int voice = 0; voice < 3; ++voice) {
    const int next = voice == 2 ? 0 : voice + 1;
    if (rose[voice] && (control[next] & kSync)) accumulator[next] = 0;
  }
}

bool SidReadback::NoisePulseOnly(uint8_t waves) { return (waves & 0xF0) == (kNoise | kPulse); }

bool SidReadback::NoisePulseRunning(uint8_t waves) { return NoisePulseOnly(waves) && !(waves & kTest); }

bool SidReadback::NoiseMixed(uint8_t waves) {
  return (waves & kNoise) && (waves & (kTriangle | kSawtooth | kPulse));
}

// Where the mixed output is low it pulls the tapped bit of the register low.
void SidReadback::PullTaps(uint16_t output) {
  for (const auto& tap : kNoiseTaps) {
    if (!(output >> tap[1] & 1)) noise &= ~(1u << tap[0]);
  }
}

// lowLines: output lines still held low, whatever the mix drives.
void SidReadback::WriteBack(uint8_t waves, uint16_t lowLines) {
  if (NoiseMixed(waves)) PullTaps(static_cast<uint16_t>(NoiseOutput() & ToneOutput(waves) & ~lowLines));
}

void SidReadback::ClockNoise() {
  // While the register shifts, a line that is high between two low ones
  // does not hold its bit up; the top line needs only the one below. On a
  // 6581 every mix with noise in wf12nsr leaves the register as the others.
  if (NoiseMixed(control[2])) {
    const uint32_t mix = NoiseOutput() & ToneOutput(control[2]);
    PullTaps(static_cast<uint16_t>(mix & (mix << 1) & ((mix | 0x1000) >> 1)));
  }
  const uint32_t feedback = ((noise >> 22) ^ (noise >> 17)) & 1;
  noise = ((noise << 1) | feedback) & 0x7FFFFF;
}

uint16_t SidReadback::NoiseOutput() const {
  uint16_t output = 0;
  for (const auto& tap : kNoiseTaps) output = static_cast<uint16_t>(output | (noise >> tap[0] & 1) << tap[1]);
  return output;
}

uint16_t SidReadback::ToneOutput(uint8_t waves) const {
  const uint32_t phase = accumulator[2];
  uint16_t output = 0xFFF;
  if (waves & kTriangle) {
    // Ring modulation swaps in voice 2's top bit for the fold.
    const uint32_t top = ((waves & kRing) ? phase ^ accumulator[1] : phase) & 0x800000;
    output &= static_cast<uint16_t>(((top ? ~phase : phase) >> 11) & 0xFFF);
  }
  if (waves & kSawtooth) {
    output &= static_cast<uint16_t>(phase >> 12);
    // Mixed with triangle or pulse the top line never holds high: the
    // 6581's samples of those mixes (oscsample1-6581) stay below $80 and
    // never leave the phase's lower half.
    if (waves & (kTriangle | kPulse)) output &= 0x7FF;
  }
  if (waves & kPulse) {
    bool high = (waves & kTest) || (pulsePhase >> 12) >= pulseWidth3;
    // Not yet at the instant of the write: the lines still hold their level.
    if (NoisePulseOnly(waves) && noisePulseCycles != 0 && noisePulseCycles < kNoisePulseSettleCycles) high = false;
    if (!high) output = 0;
  }
  return output;
}

uint16_t SidReadback::WaveOutput() const {
  const uint8_t waves = control[2];
  if (!(waves & 0xF0)) return heldOutput;
  if (!(waves & kNoise)) return ToneOutput(waves);
  const uint16_t noiseBits = NoiseOutput();
  return (waves & (kTriangle | kSawtooth | kPulse)) ? static_cast<uint16_t>(noiseBits & ToneOutput(waves)) : noiseBits;
}

// The rate counter counts every cycle (a 15-bit count that skips zero when
// it runs round, as the chip's shift-register counter does). Reaching the
// rate's period it restarts a cycle later and the envelope steps: in attack
// two cycles after that, in decay and release only every exponentPeriod-th
// time and two to three cycles later. Gate changes reach the state after a
// cycle or two. Between such events only the count moves, so those stretches
// are skipped in one go.
void SidReadback::AdvanceEnvelope(uint32_t cycles) {
  while (cycles > 0) {
    if (statePipeline == 0 && envelopePipeline == 0 && exponentialPipeline == 0 && !resetRateCounter) {
      env3 = envelopeCounter;
      const uint32_t untilMatch = rateCounter <= rateCompare ? rateCompare - rateCounter
                                                              : 0x7FFFu - rateCounter + rateCompare;
      if (cycles <= untilMatch) {
        uint32_t count = rateCounter + cycles;
        if (count > 0x7FFF) count -= 0x7FFF;
        rateCounter = static_cast<uint16_t>(count);
        return;
      }
      cycles -= untilMatch;
      rateCounter = rateCompare;
      // Parked at zero, or at the sustain level: whole periods change
      // nothing but the exponent counter's phase.
      const uint32_t period = rateCompare + 1u;
      const bool parked = holdZero || (envelope == Envelope::DecaySustain && envelopeCounter == SustainLevel());
      if (parked && cycles > period) {
        const uint32_t periods = (cycles - 1) / period;
        if (!holdZero && exponentCounter < exponentPeriod) {
          exponentCounter = static_cast<uint8_t>((exponentCounter + periods) % exponentPeriod);
        }
        cycles -= periods * period;
      }
    }
    ClockEnvelope();
    --cycles;
  }
}

void SidReadback::ClockEnvelope() {
  // A read sees the counter as the cycle began.
  env3 = envelopeCounter;
  if (statePipeline != 0) ChangeState();
  if (envelopePipeline != 0 && --envelopePipeline == 0) {
    if (!holdZero) {
      if (envelope == Envelope::Attack && stepUp) {
        if (++envelopeCounter == 0xFF) {
          nextState = Envelope::DecaySustain;
          statePipeline = 3;
        }
      } else if (--envelopeCounter == 0) {
        holdZero = true;
      }
      SetExponentPeriod();
    }
  } else if (exponentialPipeline != 0 && --exponentialPipeline == 0) {
    exponentCounter = 0;
    if ((envelope == Envelope::DecaySustain && envelopeCounter != SustainLevel()) || envelope == Envelope::Release) {
      envelopePipeline = 1;
      stepUp = false;
    }
  } else if (resetRateCounter) {
    rateCounter = 0;
    resetRateCounter = false;
    if (envelope == Envelope::Attack) {
      exponentCounter = 0;
      envelopePipeline = 2;
      stepUp = true;
    } else if (!holdZero && ++exponentCounter == exponentPeriod) {
      exponentialPipeline = exponentPeriod != 1 ? 2 : 1;
    }
  }
  if (rateCounter != rateCompare) {
    if (++rateCounter & 0x8000) rateCounter = 1;
  } else {
    resetRateCounter = true;
  }
}

// The state a gate change asked for, as it arrives: attack after a cycle
// (two when an exponent counter reset is due), release after two (three
// when a step is in progress).
void SidReadback::ChangeState() {
  --statePipeline;
  switch (nextState) {
    case Envelope::Attack:
      if (statePipeline == 0) {
        envelope = Envelope::Attack;
        rateCompare = RateCompare(attackDecay >> 4);
        holdZero = false;
      }
      break;
    case Envelope::DecaySustain:
      if (statePipeline == 0) {
        envelope = Envelope::DecaySustain;
        rateCompare = RateCompare(attackDecay & 0x0F);
      }
      break;
    case Envelope::Release:
      if ((envelope == Envelope::Attack && statePipeline == 0) ||
          (envelope == Envelope::DecaySustain && statePipeline == 1)) {
        envelope = Envelope::Release;
        rateCompare = RateCompare(sustainRelease & 0x0F);
      }
      break;
  }
}

void SidReadback::GateChanged(bool gate) {
  if (gate) {
    nextState = Envelope::Attack;
    envelope = Envelope::DecaySustain;
    rateCompare = RateCompare(attackDecay & 0x0F);
    statePipeline = 1;
    if (exponentialPipeline == 2) {
      envelopePipeline = 2;
      stepUp = true;
    } else if (exponentialPipeline == 1) {
      statePipeline = 2;
    }
  } else {
    nextState = Envelope::Release;
    statePipeline = envelopePipeline > 0 ? 3 : 2;
  }
}

// The steps slow down towards zero: a piecewise exponential decay.
void SidReadback::SetExponentPeriod() {
  switch (envelopeCounter) {
    case 0xFF:
    case 0x00: exponentPeriod = 1; break;
    case 0x5D: exponentPeriod = 2; break;
    case 0x36: exponentPeriod = 4; break;
    case 0x1A: exponentPeriod = 8; break;
    case 0x0E: exponentPeriod = 16; break;
    case 0x06: exponentPeriod = 30; break;
    default: break;
  }
}

}  // namespace kolvo
