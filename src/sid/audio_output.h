#pragma once

#include <cstdint>

namespace kolvo {

// The platform's sound channel as the sample renderer uses it: mono signed
// 16-bit samples at 44,100 Hz, fed by two buffers of 882 samples (one 50 Hz
// frame each) that are queued in turn and report when they have been played.
//
// All calls come from the emulation thread. An implementation may play on a
// thread of its own; it only has to keep the order of the queued buffers.
class AudioOutput {
 public:
  static constexpr int kSampleRate = 44100;
  static constexpr int kBufferSamples = 882;
  static constexpr int kBufferCount = 2;

  virtual ~AudioOutput() = default;

  // Starts the channel with both buffers empty. False leaves it closed; the
  // renderer then stays silent.
  virtual bool Open() = 0;
  // Stops playing, drops whatever is still queued and releases the channel.
  virtual void Close() = 0;
  // True once buffer `bufferIndex` (0 or 1) may be filled and queued again:
  // its samples have been played, or, on an output that copies what is
  // queued, the output wants more to keep its queue at its depth.
  virtual bool IsDone(int bufferIndex) = 0;
  // Copies `count` samples (at most kBufferSamples) into buffer
  // `bufferIndex` and queues it behind the buffers queued before.
  virtual void Queue(int bufferIndex, const int16_t* samples, int count) = 0;
};

}  // namespace kolvo
