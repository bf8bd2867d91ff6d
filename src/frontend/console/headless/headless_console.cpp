/*
 * Plays a script as console input and measures sound in emulated time. Each scan applies the
 * events that have come due and derives the newly pressed buttons from the scan before. The audio
 * channel reads the console's tick, which follows the machine's cycle count, so buffers finish
 * only as emulation advances; until a cycle count is attached the tick stays 0.
 */
#include "frontend/console/headless/headless_console.h"

#include "machine/machine.h"
#include "machine/tick_source.h"

namespace kolvo {

uint64_t TicksForCycles(uint64_t cycles) {
  constexpr uint64_t kCycles = Machine::kCyclesPerSecond;
  // Whole seconds and the rest are scaled apart to keep the products small: 1,477,872 cycles are
  // one second and 492,624 cycles, giving 268,123,480 + 134,061,740 ticks.
  return (cycles / kCycles) * kTicksPerSecond + (cycles % kCycles) * kTicksPerSecond / kCycles;
}

uint64_t HeadlessAudio::NowInSamples() {
  const uint64_t ticks = console_.Tick();
  return (ticks / kTicksPerSecond) * kSampleRate + (ticks % kTicksPerSecond) * kSampleRate / kTicksPerSecond;
}

bool HeadlessAudio::Open() {
  open_ = true;
  queued_ = {};
  queueEnd_ = 0;
  return true;
}

void HeadlessAudio::Close() {
  open_ = false;
  queued_ = {};
}

bool HeadlessAudio::IsDone(int bufferIndex) {
  if (!open_) return false;
  const int index = bufferIndex & 1;
  // A buffer not queued since Open counts as done, so the first fills need not wait.
  return !queued_[index] || NowInSamples() >= playedAt_[index];
}

void HeadlessAudio::Queue(int bufferIndex, const int16_t* samples, int count) {
  if (!open_ || count <= 0) return;
  if (count > kBufferSamples) count = kBufferSamples;
  if (recording != nullptr) recording->Append(samples, count);
  const int index = bufferIndex & 1;
  // Buffers play one after the other; a channel that ran dry starts again now.
  const uint64_t now = NowInSamples();
  // With 882 samples each, buffers queued at sample times 0 and 100 end at 882 and 1764; one
  // queued at 2000 ends at 2882.
  const uint64_t start = queueEnd_ > now ? queueEnd_ : now;
  queueEnd_ = start + static_cast<uint64_t>(count);
  playedAt_[index] = queueEnd_;
  queued_[index] = true;
  ++buffersQueued;
}

HeadlessConsole::HeadlessConsole(CardRoot card, std::vector<ScriptEvent> script)
    : card_(std::move(card)),
      script_(std::move(script)),
      top_{std::vector<uint8_t>(kTopBytes, 0), std::vector<uint8_t>(kTopBytes, 0)},
      bottom_(kBottomBytes, 0),
      audio_(*this) {}

bool HeadlessConsole::TakeDroppedFile(std::string& hostPath) {
  if (dropped_.empty()) return false;
  hostPath = std::move(dropped_.front());
  dropped_.erase(dropped_.begin());
  return true;
}

ConsoleInput HeadlessConsole::ScanInput() {
  ++scans_;
  // Relies on the script being sorted by frame, as the loop stops at the first later event. Scans
  // count from 1, so frames 0 and 1 both fall due at the first.
  while (nextEvent_ < script_.size() && script_[nextEvent_].frame <= scans_) {
    const ScriptEvent& event = script_[nextEvent_++];
    switch (event.kind) {
      case ScriptEvent::Press:
        held_ |= event.button;
        break;
      case ScriptEvent::Release:
        held_ &= ~event.button;
        break;
      case ScriptEvent::Touch:
        touching_ = true;
        touchX_ = event.x;
        touchY_ = event.y;
        break;
      case ScriptEvent::Untouch:
        touching_ = false;
        break;
    }
  }
  ConsoleInput input;
  input.held = held_;
  input.pressed = held_ & ~previous_.held;
  input.touching = touching_;
  input.touchBegan = touching_ && !previous_.touching;
  input.touchX = touchX_;
  input.touchY = touchY_;
  previous_ = input;
  return input;
}

}  // namespace kolvo
