#include "sid/sample_renderer.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "settings/settings.h"

namespace kolvo {

namespace {

constexpr uint32_t kAccumulatorMask = 0xFFFFFF;
constexpr uint32_t kEnvelopeMax = 0xFFFFFF;
// An accumulator past this has wrapped (sync) or a level below 0 (envelope).
constexpr uint32_t kWrapped = 0x1000000;
// The noise register is clocked each time the accumulator passes bit 20.
constexpr uint32_t kNoiseStep = 0x100000;

// Rises over the first half of the index range and falls over the second;
// indexed by the 24-bit accumulator / 2048.
constexpr std::array<uint16_t, 8192> MakeTriangleTable() {
  std::array<uint16_t, 8192> table{};
  for (uint32_t i = 0; i < 4096; ++i) {
    const auto value = static_cast<uint16_t>((i * 16) | (i / 256));
    table[i] = value;
    table[8191 - i] = value;
  }
  return table;
}
constexpr std::array<uint16_t, 8192> kTriangleTable = MakeTriangleTable();

struct TableEntry {
  uint8_t index;
  uint16_t value;
};

// The combined waveforms are mostly silent; only these steps come through.
template <size_t N>
constexpr std::array<uint16_t, 256> MakeCombinedTable(const TableEntry (&entries)[N]) {
  std::array<uint16_t, 256> table{};
  for (const TableEntry& entry : entries) table[entry.index] = entry.value;
  return table;
}

constexpr TableEntry kTriangleSawtoothEntries[] = {{63, 0x0808},  {126, 0x1010}, {127, 0x3C3C},
                                                   {191, 0x0808}, {254, 0x1010}, {255, 0x3C3C}};
constexpr TableEntry kTrianglePulseEntries[] = {
    {95, 0x8080},  {111, 0x8080}, {118, 0x8080}, {119, 0xC0C0}, {121, 0x8080}, {122, 0x8080},
    {123, 0xE0E0}, {124, 0x8080}, {125, 0xE0E0}, {126, 0xF0F0}, {127, 0xFCFC}, {128, 0xFFFF},
    {129, 0xFCFC}, {130, 0xFAFA}, {131, 0xF0F0}, {132, 0xF6F6}, {133, 0xE0E0}, {134, 0xE0E0},
    {135, 0x8080}, {136, 0xEEEE}, {137, 0xE0E0}, {138, 0xE0E0}, {139, 0x8080}, {140, 0xC0C0},
    {144, 0xDEDE}, {145, 0xC0C0}, {146, 0xC0C0}, {148, 0x8080}, {152, 0x8080}, {160, 0xBEBE},
    {161, 0x8080}, {162, 0x8080}, {164, 0x8080}, {168, 0x8080}, {192, 0x7E7E}, {193, 0x4040}};
constexpr TableEntry kSawtoothPulseEntries[] = {{127, 0x7878}, {255, 0x7878}};

constexpr std::array<uint16_t, 256> kTriangleSawtoothTable = MakeCombinedTable(kTriangleSawtoothEntries);
constexpr std::array<uint16_t, 256> kTrianglePulseTable = MakeCombinedTable(kTrianglePulseEntries);
constexpr std::array<uint16_t, 256> kSawtoothPulseTable = MakeCombinedTable(kSawtoothPulseEntries);

// Decay and release slow down as the level falls: the decrement is shifted
// right by this amount, chosen by level / 65536.
constexpr std::array<uint8_t, 256> MakeDecayShiftTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    table[i] = i < 8 ? 5 : i < 16 ? 4 : i < 28 ? 3 : i < 56 ? 2 : i < 96 ? 1 : 0;
  }
  return table;
}
constexpr std::array<uint8_t, 256> kDecayShiftTable = MakeDecayShiftTable();

// Keeps the filter's integer result and the final sum inside int32 whatever
// the coefficients; a stable filter never comes near it.
constexpr float kFilterOutputLimit = 1.0e9f;

// One envelope step; returns the voice's amplitude 0-239 at this volume.
inline uint32_t StepEnvelope(SidVoice& voice, uint32_t volume) {
  switch (voice.envelopeState) {
    case EnvelopeState::Idle:
      voice.envelopeLevel = 0;
      return 0;
    case EnvelopeState::Attack: {
      const uint32_t level = voice.envelopeLevel + voice.attackIncrement;
      if (level < kWrapped) {
        voice.envelopeLevel = level;
      } else {
        voice.envelopeLevel = kEnvelopeMax;
        voice.envelopeState = EnvelopeState::DecaySustain;
      }
      break;
    }
    case EnvelopeState::DecaySustain:
      if (voice.envelopeLevel > voice.sustainLevel) {
        uint32_t level =
            voice.envelopeLevel - (voice.decayDecrement >> kDecayShiftTable[voice.envelopeLevel >> 16]);
        if (level >= kWrapped || level <= voice.sustainLevel) level = voice.sustainLevel;
        voice.envelopeLevel = level;
      } else {
        // A sustain level raised during the decay lifts the level with it.
        voice.envelopeLevel = voice.sustainLevel;
      }
      break;
    case EnvelopeState::Release: {
      const uint32_t level =
          voice.envelopeLevel - (voice.releaseDecrement >> kDecayShiftTable[voice.envelopeLevel >> 16]);
      if (level >= kWrapped) {
        voice.envelopeLevel = 0;
        voice.envelopeState = EnvelopeState::Idle;
      } else {
        voice.envelopeLevel = level;
      }
      break;
    }
  }
  return (volume * voice.envelopeLevel) >> 20;
}

inline uint32_t IncrementFor(uint16_t frequency) {
  return static_cast<uint32_t>(static_cast<float>(frequency) * SampleRenderer::kIncrementPerUnit);
}

}  // namespace

SampleRenderer::SampleRenderer(AudioOutput* audioOutput) : output(audioOutput) {
  for (int n = 0; n < kVoiceCount; ++n) {
    voices[n].previous = &voices[(n + kVoiceCount - 1) % kVoiceCount];
    voices[n].next = &voices[(n + 1) % kVoiceCount];
  }
  Reset();
  if (output != nullptr) {
    ready = true;
    OpenOutput();
  }
}

SampleRenderer::~SampleRenderer() {
  if (audioOpen) CloseOutput();
}

void SampleRenderer::Reset() {
  masterVolume = 0;
  for (SidVoice& voice : voices) {
    voice.waveform = 0;
    voice.envelopeState = EnvelopeState::Idle;
    voice.accumulator = 0;
    voice.increment = 0;
    voice.frequency = 0;
    voice.pulseWidth = 0;
    voice.sustainLevel = 0;
    voice.envelopeLevel = 0;
    voice.attackIncrement = voice.decayDecrement = voice.releaseDecrement = kRateTable[0];
    voice.gate = voice.ring = voice.test = voice.filtered = voice.synchronisesNext = false;
  }
  filterType = filterCutoff = filterResonance = 0;
  historyIndex = 0;
  for (uint8_t& volume : volumeHistory) volume = 0;
  // Until a filter register is written the routed voices pass unchanged.
  gain = 1.0f;
  d1 = d2 = g1 = g2 = 0.0f;
  ClearFilterMemory();
}

void SampleRenderer::ClearFilterMemory() { x1 = x2 = y1 = y2 = 0.0f; }

void SampleRenderer::WriteRegister(int reg, uint8_t value) {
  if (reg < 0 || reg > 24) return;
  if (reg < 21) {
    SidVoice& voice = voices[reg / 7];
    switch (reg % 7) {
      case 0:
        voice.frequency = static_cast<uint16_t>((voice.frequency & 0xFF00) | value);
        voice.increment = IncrementFor(voice.frequency);
        break;
      case 1:
        voice.frequency = static_cast<uint16_t>((voice.frequency & 0x00FF) | (value << 8));
        voice.increment = IncrementFor(voice.frequency);
        break;
      case 2:
        voice.pulseWidth = static_cast<uint16_t>((voice.pulseWidth & 0x0F00) | value);
        break;
      case 3:
        voice.pulseWidth = static_cast<uint16_t>((voice.pulseWidth & 0x00FF) | ((value & 0x0F) << 8));
        break;
      case 4: {
        voice.waveform = value >> 4;
        const bool gate = (value & 0x01) != 0;
        if (gate != voice.gate) {
          // A new note attacks from wherever the release has got to.
          if (gate) {
            voice.envelopeState = EnvelopeState::Attack;
          } else if (voice.envelopeState != EnvelopeState::Idle) {
            voice.envelopeState = EnvelopeState::Release;
          }
          voice.gate = gate;
        }
        voice.previous->synchronisesNext = (value & 0x02) != 0;
        voice.ring = (value & 0x04) != 0;
        voice.test = (value & 0x08) != 0;
        if (voice.test) voice.accumulator = 0;
        break;
      }
      case 5:
        voice.attackIncrement = kRateTable[value >> 4];
        voice.decayDecrement = kRateTable[value & 0x0F];
        break;
      case 6:
        voice.sustainLevel = (value >> 4) * 0x111111u;
        voice.releaseDecrement = kRateTable[value & 0x0F];
        break;
    }
    return;
  }
  switch (reg) {
    case 21:
      // Only the high eight cutoff bits are used.
      break;
    case 22:
      if (value != filterCutoff) {
        filterCutoff = value;
        if (CurrentSettings.SIDFilters) ComputeFilterCoefficients();
      }
      break;
    case 23: {
      for (int n = 0; n < kVoiceCount; ++n) voices[n].filtered = (value >> n) & 1;
      const uint8_t resonance = value >> 4;
      if (resonance != filterResonance) {
        filterResonance = resonance;
        if (CurrentSettings.SIDFilters) ComputeFilterCoefficients();
      }
      break;
    }
    case 24: {
      // Bit 7 (voice 3 off) is not modelled.
      masterVolume = value & 0x0F;
      const uint8_t type = (value >> 4) & 0x07;
      if (type != filterType) {
        filterType = type;
        ClearFilterMemory();
        if (CurrentSettings.SIDFilters) ComputeFilterCoefficients();
      }
      break;
    }
  }
}

void SampleRenderer::ApplySettings(const Settings&) { ComputeFilterCoefficients(); }

void SampleRenderer::ComputeFilterCoefficients() {
  const int type = filterType;
  if (type == 0) {
    gain = d1 = d2 = g1 = g2 = 0.0f;
    return;
  }
  if (type == 7) {
    gain = 1.0f;
    d1 = d2 = g1 = g2 = 0.0f;
    return;
  }

  // Cutoff in Hz from the register: fitted curves of the 6581's filter.
  const double c = filterCutoff;
  double frequency;
  if (type == 1 || type == 3) {
    frequency = 227.755 - 1.7635 * c - 0.0176385 * c * c + 0.00333484 * c * c * c -
                0.00000905683 * c * c * c * c;
  } else {
    frequency = 366.374 - 14.0052 * c + 0.603212 * c * c - 0.000880196 * c * c * c;
  }

  // Relative to half the sample rate.
  float w = static_cast<float>(frequency) * 4.5351473e-05f;
  if (w < 0.01f) w = 0.01f;
  if (w > 0.99f) w = 0.99f;
  const float theta = w * std::numbers::pi_v<float>;
  const float k = (w - 1.0f) * w * 1.2f;
  const float cosTheta = std::cos(theta);

  g2 = static_cast<float>(filterResonance * 0.0133333333 + 0.55 + k);
  g1 = -2.0f * cosTheta * std::sqrt(g2);
  if (type == 3 || type == 6) g2 += 0.1f;
  // Keeps the poles inside the unit circle.
  if (std::fabs(g1) >= g2 + 1.0f) g1 = g1 > 0.0f ? g2 + 0.99f : -(g2 + 0.99f);

  switch (type) {
    case 1:
    case 3:
      gain = 0.25f + 0.25f * (g1 + g2);
      d1 = 2.0f;
      d2 = 1.0f;
      break;
    case 4:
    case 6:
      gain = 0.25f * (1.0f + g2 - g1);
      d1 = -2.0f;
      d2 = 1.0f;
      break;
    case 2:
      gain = (0.25f + 0.25f * cosTheta) * (1.0f + g1 + g2) / std::sin(theta);
      d1 = 0.0f;
      d2 = -1.0f;
      break;
    case 5:
      gain = (0.25f + 0.25f * cosTheta) * (1.0f + g1 + g2) / std::sin(theta);
      d1 = -2.0f * cosTheta;
      d2 = 1.0f;
      break;
  }
}

void SampleRenderer::RenderSamples(int16_t* buffer, int byteCount) {
  const int count = byteCount / 2;
  const bool filterOn = CurrentSettings.SIDFilters;
  // The history is read from its oldest entry on, 0.354 raster lines per
  // sample, so one block spans the 312 lines of one frame.
  uint32_t line = static_cast<uint32_t>(historyIndex);
  uint32_t fraction = 0;

  for (int i = 0; i < count; ++i) {
    const uint32_t volume = volumeHistory[line];
    fraction += kLinesPerSample;
    line += fraction >> 16;
    fraction &= 0xFFFF;
    if (line >= kHistoryLines) line -= kHistoryLines;

    int32_t direct = kDcTable[volume] * 256;
    int32_t filtered = 0;

    // Voice 0 restarts voice 1 before voice 1 is computed in the same
    // sample; voice 2 restarts voice 0 for the next one.
    for (SidVoice& voice : voices) {
      const int32_t amplitude = static_cast<int32_t>(StepEnvelope(voice, volume));

      if (!voice.test) voice.accumulator += voice.increment;
      if (voice.synchronisesNext && voice.accumulator > kWrapped) voice.next->accumulator = 0;
      voice.accumulator &= kAccumulatorMask;

      const uint32_t phase = voice.accumulator;
      const uint32_t pulseLevel = static_cast<uint32_t>(voice.pulseWidth) << 12;
      uint32_t wave;
      switch (voice.waveform) {
        case 1: {
          uint32_t triangle = phase;
          if (voice.ring) triangle ^= voice.previous->accumulator & 0x800000;
          wave = kTriangleTable[triangle >> 11];
          break;
        }
        case 2:
          wave = phase >> 8;
          break;
        case 3:
          wave = kTriangleSawtoothTable[phase >> 16];
          break;
        case 4:
          wave = phase > pulseLevel ? 0xFFFF : 0;
          break;
        case 5:
          wave = phase > pulseLevel ? kTrianglePulseTable[phase >> 16] : 0;
          break;
        case 6:
          wave = phase > pulseLevel ? kSawtoothPulseTable[phase >> 16] : 0;
          break;
        case 7:
          // Triangle, sawtooth and pulse together cancel out.
          wave = 0;
          break;
        case 8:
          if (phase > kNoiseStep) {
            noiseState = noiseState * 1103515245u + 12345u;
            voice.noiseOutput = static_cast<uint16_t>(((noiseState >> 16) & 0xFF) << 8);
            voice.accumulator = phase & 0xFFFFF;
          }
          wave = voice.noiseOutput;
          break;
        default:
          // Waveform 0 and noise combinations are silent.
          continue;
      }

      const int32_t out = amplitude * (static_cast<int32_t>(wave) - 32768);
      if (voice.filtered) {
        filtered += out;
      } else {
        direct += out;
      }
    }

    if (filterOn) {
      const float x = static_cast<float>(filtered) * gain;
      float y = d1 * x1 + d2 * x2 - g1 * y1 - g2 * y2 + x;
      y2 = y1;
      y1 = y;
      x2 = x1;
      x1 = x;
      if (y > kFilterOutputLimit) y = kFilterOutputLimit;
      if (y < -kFilterOutputLimit) y = -kFilterOutputLimit;
      filtered = static_cast<int32_t>(y);
    }

    buffer[i] = static_cast<int16_t>((direct + filtered) >> 10);
  }
}

void SampleRenderer::EmulateLine() {
  if (reopenRequested) {
    reopenRequested = false;
    OpenOutput();
  }
  volumeHistory[historyIndex] = masterVolume;
  if (++historyIndex == kHistoryLines) historyIndex = 0;

  if (!audioOpen) return;
  // One buffer per line at most, and always the one queued longest ago.
  if (output->IsDone(currentBuffer)) {
    RenderSamples(samples_, kBufferBytes);
    output->Queue(currentBuffer, samples_, kBufferSamples);
    samplesQueued += kBufferSamples;
    currentBuffer ^= 1;
  }
}

void SampleRenderer::OpenOutput() {
  currentBuffer = 0;
  samplesQueued = 0;
  audioOpen = output->Open();
  if (!audioOpen) return;
  // Both buffers start out as the level a silent chip gives, so that the
  // first rendered block does not begin with a step.
  const auto silence = static_cast<int16_t>((kDcTable[masterVolume] * 256) >> 10);
  for (int16_t& sample : samples_) sample = silence;
  output->Queue(0, samples_, kBufferSamples);
  output->Queue(1, samples_, kBufferSamples);
}

void SampleRenderer::CloseOutput() {
  audioOpen = false;
  output->Close();
}

void SampleRenderer::Pause() {
  reopenRequested = false;
  if (ready && audioOpen) CloseOutput();
}

void SampleRenderer::Resume() {
  // A reopen while the output is still open would open the channel twice.
  if (ready && !audioOpen) reopenRequested = true;
}

}  // namespace kolvo
