#pragma once

#include <SDL.h>

#include <array>
#include <bitset>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontend/console/console.h"
#include "frontend/desktop_options.h"
#include "frontend/host_keys.h"

namespace kolvo {

// Sound through an SDL audio device. The device's queue copies what is
// queued, so a buffer may be filled again as soon as the queue wants more.
// The queue is kept kQueuedSamples deep, so that the host can hold up the
// emulation for most of that time without a gap; the sound renderer makes a
// buffer whenever the queue wants one, at the pace the device plays, so the
// queue stays at its depth by itself and never drifts.
class SdlAudio final : public AudioOutput {
 public:
  // Four 50 Hz frames of sound: 80 ms.
  static constexpr int kQueuedSamples = 4 * kBufferSamples;

  ~SdlAudio() override { Close(); }
  bool Open() override;
  void Close() override;
  bool IsDone(int bufferIndex) override;
  void Queue(int bufferIndex, const int16_t* samples, int count) override;

 private:
  void ReportSilence(const char* what);

  SDL_AudioDeviceID device_ = 0;
  bool failed_ = false;  // said once, then silent
};

// The desktop console: one window showing the top screen above the bottom
// screen, scaled by a whole number and centred; the host keyboard and any
// game controller as the buttons, the mouse as the pen; SDL audio.
class SdlConsole final : public Console {
 public:
  // Opens the window at `scale` times the screens' size. Null, with a
  // message, when there is no display or no window can be made.
  static std::unique_ptr<SdlConsole> Create(CardRoot card, int scale, HostKeyboard keyboard, std::string& error);
  ~SdlConsole() override;

  bool MainLoop() override { return !quit_; }
  ConsoleInput ScanInput() override;
  void Idle() override;
  uint8_t* TopBackBuffer() override { return top_[back_].data(); }
  uint8_t* BottomBuffer() override { return bottom_.data(); }
  void SwapBuffers() override;
  uint64_t Tick() override;
  AudioOutput& Audio() override { return audio_; }
  const CardRoot& Card() const override { return card_; }
  bool TakeDroppedFile(std::string& hostPath) override;
  bool TakeNotice(std::string& text) override;
  void SetPaused(bool paused) override;

  HostKeyboard keyboard() const { return keyboard_; }

 private:
  explicit SdlConsole(CardRoot card);
  void HandleEvent(const SDL_Event& event);
  void HandleKey(const SDL_KeyboardEvent& key);
  void HandleText(const char* text);
  void TypeKey(const SDL_KeyboardEvent& key, bool down);
  void LetGoOfKeys();
  void SwitchKeyboard(HostKeyboard next);
  void Present();
  void UpdateLayout();
  bool WindowToBottomScreen(int windowX, int windowY, int& x, int& y, bool clamp) const;
  uint32_t ControllerButtons() const;

  CardRoot card_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* topTexture_ = nullptr;
  SDL_Texture* bottomTexture_ = nullptr;
  SDL_Rect topRect_{}, bottomRect_{};
  float scale_ = 1;

  std::array<std::vector<uint8_t>, 2> top_;
  int back_ = 0;
  std::vector<uint8_t> bottom_;
  std::vector<uint8_t> rows_;  // conversion buffer, plain RGB rows

  bool quit_ = false;
  HostKeyboard keyboard_ = HostKeyboard::Symbols;
  bool paused_ = false;
  uint32_t keyButtons_ = 0;      // console buttons held on the keyboard
  uint32_t latchedButtons_ = 0;  // pressed since the last scan (held at least one scan)
  // Typing: the C64 keys of the host keys held, and the queue that plays
  // them into the matrix at the KERNAL's pace.
  HostKeyQueue typed_;
  std::map<SDL_Scancode, int> typedBy_;
  // A key that types a character, waiting for the text event that says which.
  SDL_Scancode awaitingText_ = SDL_SCANCODE_UNKNOWN;
  bool ignoreText_ = false;  // the text of a repeated key
  std::deque<std::string> notices_;
  bool penDown_ = false, penLatched_ = false;
  int penX_ = 0, penY_ = 0;
  ConsoleInput previous_;
  std::vector<SDL_GameController*> controllers_;
  std::vector<std::string> dropped_;  // files dropped onto the window, oldest first

  uint64_t counterFrequency_ = 1;
  SdlAudio audio_;
};

// The controls as `kolvo --help` shows them, made from the same tables the
// console uses.
std::string DesktopControlsHelp();

}  // namespace kolvo
