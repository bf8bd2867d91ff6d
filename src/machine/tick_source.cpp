/*
 * Scales the host's steady clock to console ticks and waits on such a clock by sleeping first,
 * then polling.
 */
#include "machine/tick_source.h"

#include <chrono>
#include <thread>

namespace kolvo {

uint64_t HostTickSource::Now() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  // 268,123,480 / 1e9 = 0.26812348 ticks per nanosecond; split to stay in 64 bits.
  const uint64_t ns = static_cast<uint64_t>(nanoseconds);
  // Multiplied whole, the nanosecond count would overflow after about 69 seconds.
  return (ns / 1'000'000'000) * kTicksPerSecond + (ns % 1'000'000'000) * kTicksPerSecond / 1'000'000'000;
}

void SleepUntil(TickSource& clock, uint64_t deadline) {
  constexpr uint64_t kSpinTicks = kTicksPerSecond / 1000;
  // A deadline already past returns at once.
  for (uint64_t now = clock.Now(); now < deadline; now = clock.Now()) {
    if (deadline - now > kSpinTicks) {
      // With a full frame left, 5,362,469 - 268,123 = 5,094,346 ticks, about 19 ms.
      const uint64_t sleepTicks = deadline - now - kSpinTicks;
      std::this_thread::sleep_for(std::chrono::nanoseconds(sleepTicks * 1'000'000'000 / kTicksPerSecond));
    }
  }
}

}  // namespace kolvo
