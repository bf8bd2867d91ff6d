#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "sid/audio_output.h"

namespace kolvo::test {

// Records what the renderer asks of the platform's audio channel; the test
// decides when a buffer has been played.
class FakeAudioOutput : public AudioOutput {
 public:
  bool Open() override {
    calls.push_back("Open");
    isOpen = openSucceeds;
    return openSucceeds;
  }
  void Close() override {
    calls.push_back("Close");
    isOpen = false;
  }
  bool IsDone(int bufferIndex) override {
    ++doneQueries;
    return done[bufferIndex];
  }
  void Queue(int bufferIndex, const int16_t* samples, int count) override {
    calls.push_back("Queue" + std::to_string(bufferIndex));
    queued[bufferIndex].assign(samples, samples + count);
    done[bufferIndex] = false;
  }

  bool openSucceeds = true;
  bool isOpen = false;
  bool done[2] = {false, false};
  int doneQueries = 0;
  std::vector<std::string> calls;
  std::vector<int16_t> queued[2];
};

// Keeps a test's changes to the settings in force from leaking into others.
class SettingsGuard {
 public:
  SettingsGuard() : saved_(CurrentSettings) {}
  ~SettingsGuard() { CurrentSettings = saved_; }
  SettingsGuard(const SettingsGuard&) = delete;
  SettingsGuard& operator=(const SettingsGuard&) = delete;

 private:
  Settings saved_;
};

}  // namespace kolvo::test
