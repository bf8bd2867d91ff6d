#include "machine/tick_source.h"

#include <chrono>

namespace kolvo {

uint64_t HostTickSource::Now() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  // 268,123,480 / 1e9 = 0.26812348 ticks per nanosecond; split to stay in 64 bits.
  const uint64_t ns = static_cast<uint64_t>(nanoseconds);
  return (ns / 1'000'000'000) * kTicksPerSecond + (ns % 1'000'000'000) * kTicksPerSecond / 1'000'000'000;
}

}  // namespace kolvo
