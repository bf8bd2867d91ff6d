// Plays a steady tone through kolvo's SDL sound output as the emulation
// feeds it (a buffer whenever the output wants one, checked every raster
// line's worth of time), holds the feeding thread up for a while now and
// then as a busy host would, and reports the longest time it really went
// without feeding (the hold-ups asked for, and whatever the host added).
// With SDL's disk driver the played sound lands in a file, where a gap shows
// as a run of silence.
// Usage: audio_stall SECONDS STALL-MS...
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "frontend/console/sdl/sdl_console.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: audio_stall SECONDS STALL-MS...\n");
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  const double seconds = std::atof(argv[1]);
  std::vector<double> stalls;
  for (int i = 2; i < argc; ++i) stalls.push_back(std::atof(argv[i]));

  if (SDL_Init(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "audio_stall: %s\n", SDL_GetError());
    return 1;
  }
  kolvo::SdlAudio audio;
  if (!audio.Open()) return 1;

  // As the machine feeds it: 312 raster lines of a 50 Hz frame in a burst,
  // the sound output asked once a line, then a wait for the next frame.
  constexpr int kBuffer = kolvo::AudioOutput::kBufferSamples;
  constexpr auto kFrame = std::chrono::microseconds(19'968);
  int16_t block[kBuffer];
  double phase = 0;
  int current = 0;
  const auto start = Clock::now();
  auto deadline = start;
  auto lastFed = start;
  double longest = 0;
  size_t nextStall = 0;
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    const auto now = Clock::now();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(now - lastFed).count());
    lastFed = now;
    for (int line = 0; line < 312; ++line) {
      if (!audio.IsDone(current)) continue;
      for (int16_t& sample : block) {
        sample = static_cast<int16_t>(10000 * std::sin(phase));
        phase += 2 * M_PI * 441.0 / kolvo::AudioOutput::kSampleRate;
      }
      audio.Queue(current, block, kBuffer);
      current ^= 1;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // Hold-ups spread over the run, the first after a second.
    if (nextStall < stalls.size() && elapsed >= 1.0 + nextStall * (seconds - 1.5) / stalls.size()) {
      std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(stalls[nextStall]));
      ++nextStall;
      // As the machine does, the lost time is not made up.
      deadline = Clock::now();
    }
    deadline += kFrame;
    std::this_thread::sleep_until(deadline);
  }
  std::printf("%.1f\n", longest);
  audio.Close();
  SDL_Quit();
  return 0;
}
