#pragma once

#include <cstdint>

#include "sid/audio_output.h"
#include "sid/sid_chip.h"

namespace kolvo {

enum class EnvelopeState : uint8_t { Idle = 0, Attack = 1, DecaySustain = 2, Release = 3 };

// One of the three voices: oscillator, waveform selection and envelope.
// Voice n uses registers 7n to 7n + 6.
struct SidVoice {
  uint8_t waveform = 0;  // control bits 4-7: 1 triangle, 2 sawtooth, 4 pulse, 8 noise
  EnvelopeState envelopeState = EnvelopeState::Idle;
  // The voice that synchronises and ring-modulates this one, and the one
  // this voice synchronises (0 <- 2, 1 <- 0, 2 <- 1).
  SidVoice* previous = nullptr;
  SidVoice* next = nullptr;
  uint32_t accumulator = 0;  // 24 bits of phase
  uint32_t increment = 0;    // added per output sample
  uint16_t frequency = 0;
  uint16_t pulseWidth = 0;  // 12 bits
  uint32_t attackIncrement = 0;
  uint32_t decayDecrement = 0;
  uint32_t releaseDecrement = 0;
  uint32_t sustainLevel = 0;   // 0-$FFFFFF
  uint32_t envelopeLevel = 0;  // 0-$FFFFFF
  uint16_t noiseOutput = 0;
  bool gate = false;
  bool ring = false;
  bool test = false;
  bool filtered = false;
  // Set from the SYNC bit of the next voice: this voice's wrap restarts it.
  bool synchronisesNext = false;
};

// The digital renderer: synthesises 44.1 kHz samples from the register
// writes, one 882-sample block whenever the audio output has played the
// previous one.
class SampleRenderer final : public SoundRenderer {
 public:
  static constexpr int kVoiceCount = 3;
  static constexpr int kHistoryLines = 624;  // two PAL frames
  static constexpr int kBufferSamples = AudioOutput::kBufferSamples;
  static constexpr int kBufferBytes = kBufferSamples * 2;

  // Attack increment and decay/release decrement per output sample, by the
  // 4-bit rate of the register.
  static constexpr uint32_t kRateTable[16] = {160199, 45056, 22885, 15176, 9676, 6553, 5399, 4606,
                                              3678,   1475,  737,   461,   369,   123,  73,   46};
  // Master-volume DC level: (32768 + 4369 v) modulo 65536. It wraps between
  // volumes 7 and 8, so it does not rise monotonically with the volume.
  static constexpr int32_t kDcTable[16] = {32768, 37137, 41506, 45875, 50244, 54613, 58982, 63351,
                                           2184,  6553,  10922, 15291, 19660, 24029, 28398, 32767};
  // Phase increment per register unit: the PAL clock 985,248 Hz over 44,100 Hz.
  static constexpr float kIncrementPerUnit = 22.341224670410156f;
  // Raster lines per output sample in 16.16: 15,600 lines/s over 44,100 samples/s.
  static constexpr uint32_t kLinesPerSample = 0x5A8E;

  // `output` may be null: the renderer then never plays anything.
  explicit SampleRenderer(AudioOutput* output);
  ~SampleRenderer() override;
  SampleRenderer(const SampleRenderer&) = delete;
  SampleRenderer& operator=(const SampleRenderer&) = delete;

  void Reset() override;
  void EmulateLine() override;
  void WriteRegister(int reg, uint8_t value) override;
  void ApplySettings(const Settings& next) override;
  void Pause() override;
  void Resume() override;

  // Fills byteCount / 2 samples.
  void RenderSamples(int16_t* buffer, int byteCount);
  void ComputeFilterCoefficients();

  AudioOutput* output;
  // There is an output to play through.
  bool ready = false;
  bool audioOpen = false;
  bool reopenRequested = false;
  int currentBuffer = 0;
  uint32_t samplesQueued = 0;

  uint8_t masterVolume = 0;
  SidVoice voices[kVoiceCount];
  uint8_t filterType = 0;  // bit 0 low-pass, bit 1 band-pass, bit 2 high-pass
  uint8_t filterCutoff = 0;
  uint8_t filterResonance = 0;
  float gain = 1.0f, d1 = 0.0f, d2 = 0.0f, g1 = 0.0f, g2 = 0.0f;
  float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
  uint8_t volumeHistory[kHistoryLines] = {};
  int historyIndex = 0;
  // Shared by the three voices; never reset.
  uint32_t noiseState = 1;

 private:
  void OpenOutput();
  void CloseOutput();
  void ClearFilterMemory();

  int16_t samples_[kBufferSamples] = {};
};

}  // namespace kolvo
