#pragma once

#include <cstdint>

namespace kolvo {

// The console's system tick: 268,123,480 ticks per second.
inline constexpr uint64_t kTicksPerSecond = 268'123'480;
// One fiftieth of a second, fraction dropped.
inline constexpr uint64_t kTicksPerFrame = 5'362'469;

// A monotonic clock in console ticks. The machine paces its frames against
// one; without one (tests, the headless runner) it runs unpaced.
class TickSource {
 public:
  virtual ~TickSource() = default;
  virtual uint64_t Now() = 0;
  // Returns once Now() has reached the deadline. A plain clock spins; a host
  // clock may sleep for most of the wait.
  virtual void WaitUntil(uint64_t deadline) {
    while (Now() < deadline) {
    }
  }
};

// Waits for a clock that runs in real time: sleeps until a millisecond
// before the deadline and spins the rest, so that a paced run leaves the
// processor idle between frames without losing the precision of the wait.
void SleepUntil(TickSource& clock, uint64_t deadline);

// The host's monotonic clock scaled to console ticks.
class HostTickSource final : public TickSource {
 public:
  uint64_t Now() override;
  void WaitUntil(uint64_t deadline) override { SleepUntil(*this, deadline); }
};

}  // namespace kolvo
