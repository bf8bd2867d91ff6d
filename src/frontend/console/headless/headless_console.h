#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/console/console.h"
#include "frontend/console/headless/input_script.h"
#include "frontend/wav_file.h"

namespace kolvo {

// Converts emulated cycles to console ticks (268,123,480 ticks per 985,248
// cycles) without overflowing.
uint64_t TicksForCycles(uint64_t cycles);

// The sound channel of the headless console: nothing is heard, but each
// queued buffer takes as long to play as its samples last in the console's
// time.
class HeadlessAudio final : public AudioOutput {
 public:
  explicit HeadlessAudio(Console& console) : console_(console) {}
  bool Open() override;
  void Close() override;
  bool IsDone(int bufferIndex) override;
  void Queue(int bufferIndex, const int16_t* samples, int count) override;

  bool IsOpen() const { return open_; }
  uint64_t buffersQueued = 0;
  // When set, every queued sample is also written here.
  WavWriter* recording = nullptr;

 private:
  uint64_t NowInSamples();

  Console& console_;
  bool open_ = false;
  std::array<bool, 2> queued_{};
  std::array<uint64_t, 2> playedAt_{};  // sample time at which a queued buffer has played
  uint64_t queueEnd_ = 0;
};

// The console without a window, for the headless runner and the tests: its
// input comes from a script, its tick follows the emulated time, its screens
// are memory.
class HeadlessConsole final : public Console {
 public:
  HeadlessConsole(CardRoot card, std::vector<ScriptEvent> script);

  // From now on the tick follows this cycle count (the machine's totalCycles).
  void FollowEmulatedTime(const uint64_t* cycles) { cycles_ = cycles; }

  bool MainLoop() override { return true; }
  ConsoleInput ScanInput() override;
  uint8_t* TopBackBuffer() override { return top_[back_].data(); }
  uint8_t* BottomBuffer() override { return bottom_.data(); }
  void SwapBuffers() override { back_ ^= 1; }
  uint64_t Tick() override { return cycles_ != nullptr ? TicksForCycles(*cycles_) : 0; }
  AudioOutput& Audio() override { return audio_; }
  HeadlessAudio& Sound() { return audio_; }
  const CardRoot& Card() const override { return card_; }
  bool TakeDroppedFile(std::string& hostPath) override;

  // Every event of the script has been given out.
  bool ScriptFinished() const { return nextEvent_ >= script_.size(); }
  // For tests: buttons held from the next scan on, over what the script holds.
  void SetHeld(uint32_t held) { held_ = held; }
  // For tests: a file dropped as onto a window, taken at the next step.
  void DropFile(std::string hostPath) { dropped_.push_back(std::move(hostPath)); }

  // The top buffer on show (the one the last swap presented).
  const uint8_t* TopFrontBuffer() const { return top_[back_ ^ 1].data(); }
  uint64_t ScanCount() const { return scans_; }

 private:
  CardRoot card_;
  std::vector<ScriptEvent> script_;
  size_t nextEvent_ = 0;
  uint64_t scans_ = 0;
  uint32_t held_ = 0;
  bool touching_ = false;
  int touchX_ = 0, touchY_ = 0;
  ConsoleInput previous_;
  std::vector<std::string> dropped_;

  const uint64_t* cycles_ = nullptr;
  std::array<std::vector<uint8_t>, 2> top_;
  int back_ = 0;
  std::vector<uint8_t> bottom_;
  HeadlessAudio audio_;
};

}  // namespace kolvo
