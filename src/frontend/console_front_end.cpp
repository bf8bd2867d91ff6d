#include "frontend/console_front_end.h"

#include <cstring>
#include <new>

#include "cia/cia.h"
#include "machine/machine.h"
#include "settings/settings.h"

namespace kolvo {

namespace {

// Key presses of the on-screen keyboard go to CIA 1's matrix.
class Cia1KeyPort final : public KeyMatrixPort {
 public:
  Cia1KeyPort(Cia1& chip, std::array<bool, 256>& keys) : cia1(chip), keysDown(keys) {}
  void PressKey(uint8_t code, bool ctrlLock, bool commodoreLock) override {
    cia1.PressKey(code, ctrlLock, commodoreLock);
    keysDown[code] = true;
  }
  void ReleaseKey(uint8_t code) override {
    cia1.ReleaseKey(code);
    keysDown[code] = false;
  }

 private:
  Cia1& cia1;
  std::array<bool, 256>& keysDown;
};

constexpr int32_t kFastForwardSkipFrames = 100;

}  // namespace

FrontEndState::FrontEndState(Console& owner, const uint8_t* characters)
    : console(owner), keyboard(charRom.data()) {
  if (characters != nullptr) std::memcpy(charRom.data(), characters, charRom.size());
}

bool FrontEndInit(FrontEndState& state) {
  BuildBlendTables(state.blendTables);
  constexpr size_t kFrameBufferBytes = static_cast<size_t>(FrontEnd::kFrameBufferWidth) * FrontEnd::kFrameBufferRows;
  state.frameBuffer.reset(new (std::nothrow) uint8_t[kFrameBufferBytes]);
  if (!state.frameBuffer) return false;
  // Black, so that the row below the picture that squeezed modes read last
  // is black too.
  std::memset(state.frameBuffer.get(), 0, kFrameBufferBytes);
  state.bottomScreen = state.console.BottomBuffer();
  // The menu texts are prepared here once the menus exist.
  state.savedSkipFrames = CurrentSettings.SkipFrames;
  state.keyboard.DrawBottomScreen(state.bottomScreen);
  return true;
}

ConsoleFrontEnd::ConsoleFrontEnd(Machine& owner, FrontEndState& frontEndState)
    : FrontEnd(owner, frontEndState.frameBuffer.get()), state(frontEndState) {}

// Once per frame, and on every loop pass while the machine is paused.
void ConsoleFrontEnd::FrontEndStep() {
  // 1. Scan the input. A console that is being closed ends the run at once;
  //    nothing is saved, as when the console's HOME menu closes it.
  state.input = state.console.ScanInput();
  if (!state.console.MainLoop()) {
    machine.quitRequested = true;
    return;
  }

  // 2-5. Disk picker, file browser, menus, START opening the pause menu.
  StepMenusAndBrowser();

  // 6. Fast-forward while L is held (not in the browser, where L means
  //    nothing): no pacing and most frames left undrawn.
  if (!state.browserOpen) {
    if (state.input.held & ButtonL) {
      machine.fastForward = true;
      CurrentSettings.SkipFrames = kFastForwardSkipFrames;
    } else {
      machine.fastForward = false;
      CurrentSettings.SkipFrames = state.savedSkipFrames;
    }
  }

  // 7. Autostart, and whatever the program adds.
  if (state.hook != nullptr) state.hook->Step(*this);

  // 8. Remember the held buttons for the next step.
  state.previousHeld = state.input.held;
  if (machine.paused) state.console.Idle();
}

void ConsoleFrontEnd::StepMenusAndBrowser() {
  // The pause menu, the settings tabs, the file browser and the disk picker
  // are stepped here, in that order of precedence: picker, browser, menu.
}

void ConsoleFrontEnd::KeyboardPoll(Cia1& cia1) {
  // No key changes while the file browser is shown.
  if (state.browserOpen) return;
  Cia1KeyPort port(cia1, KeysDown);
  state.keyboard.KeyboardPoll(state.input, CurrentSettings, KeysDown, port, state.bottomScreen);
}

uint8_t ConsoleFrontEnd::ReadJoystick() { return kolvo::ReadJoystick(state.input.held, CurrentSettings); }

void ConsoleFrontEnd::ClearTopScreens() {
  std::memset(state.console.TopBackBuffer(), 0, Console::kTopBytes);
  state.console.SwapBuffers();
  std::memset(state.console.TopBackBuffer(), 0, Console::kTopBytes);
}

void ConsoleFrontEnd::DrawFrame(bool menuOpened) {
  if (menuOpened && !state.browserOpen) state.keyboard.DrawBottomScreen(state.bottomScreen);
  // A new Zoom may cover less of the screen: what it leaves is black.
  if (CurrentSettings.Zoom != state.lastZoom) {
    ClearTopScreens();
    state.lastZoom = CurrentSettings.Zoom;
  }
  DrawMenusAndBrowser();
  if (!state.showTopScreen) return;
  PresentPicture(state.frameBuffer.get(), state.console.TopBackBuffer(), state.blendTables, CurrentSettings.Zoom,
                 CurrentSettings.Scale);
  state.console.SwapBuffers();
}

void ConsoleFrontEnd::DrawMenusAndBrowser() {
  // The open menu is drawn into the frame buffer here, the file browser over
  // it, and the disk picker over everything.
}

}  // namespace kolvo
