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
};

// The host's monotonic clock scaled to console ticks.
class HostTickSource final : public TickSource {
 public:
  uint64_t Now() override;
};

}  // namespace kolvo
