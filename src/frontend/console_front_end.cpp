#include "frontend/console_front_end.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "cia/cia.h"
#include "frontend/file_check.h"
#include "frontend/quit_signal.h"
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
  BuildTabScreens(state.tabScreens);
  state.savedSkipFrames = CurrentSettings.SkipFrames;
  state.keyboard.DrawBottomScreen(state.bottomScreen);
  return true;
}

ConsoleFrontEnd::ConsoleFrontEnd(Machine& owner, FrontEndState& frontEndState)
    : FrontEnd(owner, frontEndState.frameBuffer.get()), state(frontEndState) {}

// Once per frame, and on every loop pass while the machine is paused.
void ConsoleFrontEnd::FrontEndStep() {
  // 1. Scan the input. A console that is being closed (or a program asked
  //    to stop by Ctrl-C or SIGTERM) ends the run at once; nothing is saved,
  //    as when the console's HOME menu closes it.
  state.input = state.console.ScanInput();
  if (!state.console.MainLoop() || QuitSignal() != 0) {
    machine.quitRequested = true;
    return;
  }

  // A snapshot is loaded only while the machine stands between two cycles:
  // a step that finds it paused runs from the machine loop, not from inside
  // a frame's last cycle.
  if (!state.pendingSnapshot.empty() && machine.paused) {
    const std::string path = std::move(state.pendingSnapshot);
    state.pendingSnapshot.clear();
    // A refused file leaves the machine as it was, running on.
    if (!LoadSnapshotNow(path)) CloseEverything();
  }
  std::string news;
  while (state.console.TakeNotice(news)) PostNotice(NoticeKind::Info, news);
  state.notices.Expire(state.console.Tick());
  std::string dropped;
  if (state.console.TakeDroppedFile(dropped)) StartFile(dropped);
  if (!state.startFile.empty()) StartFileWhenReady();

  // 2-5. Disk picker, file browser, menus, START opening the pause menu.
  StepMenusAndBrowser();

  // 6. Fast-forward while L is held (not in the browser, where L means
  //    nothing): no pacing and most frames left undrawn.
  if (!state.browserOpen) {
    if (state.input.held & ButtonL) {
      machine.fastForward = true;
      CurrentSettings.SkipFrames = kFastForwardSkipFrames;
      state.notices.SetSteady("FAST-FORWARD");
    } else {
      machine.fastForward = false;
      CurrentSettings.SkipFrames = state.savedSkipFrames;
      state.notices.SetSteady("");
    }
  }

  // 7. The autostart, about a second after a file was chosen; the menu
  //    stays shut while it waits.
  if (state.autostartPending) {
    state.menuOpen = false;
    StepAutostart();
  }
  if (state.hook != nullptr) state.hook->Step(*this);

  // 8. Remember the held buttons for the next step.
  state.previousHeld = state.input.held;
  state.console.SetPaused(machine.paused);
  if (machine.paused) state.console.Idle();
}

// Precedence: the disk picker, then the browser, then the menu.
void ConsoleFrontEnd::StepMenusAndBrowser() {
  // A button the browser took does not also act on the menu below it.
  const bool browserWasOpen = state.browserOpen;
  if (state.diskPickerOpen) {
    StepDiskPicker();
  } else if (state.browserOpen) {
    StepBrowser();
  }
  if (state.menuOpen && !state.diskPickerOpen) StepMenu(browserWasOpen);
  // While an autostart waits the menu would be shut again at once and leave
  // the machine paused with nothing on screen: START waits too.
  if ((state.input.pressed & ButtonStart) && !state.menuOpen && !state.autostartPending) OpenPauseMenu();
}

void ConsoleFrontEnd::KeyboardPoll(Cia1& cia1) {
  // No key changes while the file browser is shown.
  if (state.browserOpen) return;
  Cia1KeyPort port(cia1, KeysDown);
  if (state.keyboard.KeyboardPoll(state.input, CurrentSettings, KeysDown, port, state.bottomScreen)) {
    machine.PressRestore();
  }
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
  // Both top buffers may hold notices outside the picture: each is cleared
  // once after the last notice went.
  if (state.noticeBuffersToClear > 0) {
    ClearNoticeArea(state.console.TopBackBuffer(), CurrentSettings.Zoom, CurrentSettings.Scale);
    --state.noticeBuffersToClear;
  }
  PresentPicture(state.frameBuffer.get(), state.console.TopBackBuffer(), state.blendTables, CurrentSettings.Zoom,
                 CurrentSettings.Scale);
  // Over the picture on the screen, not into the frame buffer: the C64's
  // own picture (and a screenshot of it) stays clean.
  if (!state.notices.Empty()) {
    DrawNotices(state.notices, state.console.TopBackBuffer(), state.charRom.data());
    state.notices.Shown(state.console.Tick());
    state.noticeBuffersToClear = 2;
  }
  state.console.SwapBuffers();
}

void ConsoleFrontEnd::DrawMenusAndBrowser() {
  if (state.menuOpen) {
    if (state.menuLevel == 0) {
      DrawPauseMenu();
    } else {
      DrawSettingsScreen();
    }
    if (state.browserOpen) DrawBrowser();
  }
  if (state.diskPickerOpen) DrawDiskPicker();
}

void PostNotice(FrontEndState& state, NoticeKind kind, const std::string& text) {
  if (kind == NoticeKind::Problem || state.echoNews) {
    std::FILE* out = kind == NoticeKind::Problem ? stderr : stdout;
    std::fprintf(out, "%s: %s\n", state.programName, text.c_str());
    std::fflush(out);
  }
  state.notices.Post(kind, text, kind == NoticeKind::Problem ? kProblemNoticeTicks : kNoticeTicks);
}

void ConsoleFrontEnd::PostNotice(NoticeKind kind, const std::string& text) { kolvo::PostNotice(state, kind, text); }

void KeepDriveModeRunnable(FrontEndState& state) {
  if (state.driveRomPresent || !CurrentSettings.Emul1541Proc) return;
  CurrentSettings.Emul1541Proc = false;
  PostNotice(state, NoticeKind::Problem, std::string(kNoDriveRomNotice) + "; drives work at DOS level");
}

void NoticeUnusableDrives(FrontEndState& state) {
  if (CurrentSettings.Emul1541Proc) return;
  for (int slot = 0; slot < 4; ++slot) {
    const char* path = CurrentSettings.DrivePath(slot);
    if (path[0] == '\0') continue;
    const std::string problem = DriveFileProblem(path);
    if (!problem.empty()) {
      PostNotice(state, NoticeKind::Problem,
                 "drive " + std::to_string(8 + slot) + " stays empty: " + std::string(path) + ": " + problem);
    }
  }
}

void ConsoleFrontEnd::Report(const std::string& subject, const std::string& problem) {
  PostNotice(NoticeKind::Problem, subject + ": " + problem);
}

bool MakeCardProgramFolder(const CardRoot& card) {
  std::string root;
  if (!card.Resolve("/", root)) return false;
  struct stat info {};
  if (stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  const std::string folder = root + "/c64";
  if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  return mkdir(folder.c_str(), 0777) == 0;
}

bool LoadCardPreferences(const CardRoot& card) {
  std::string path;
  struct stat info {};
  if (!card.Resolve(kPreferencesPath, path) || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  CurrentSettings.LoadFromFile(path);
  return true;
}

bool SaveCardPreferences(const CardRoot& card, std::string* problem) {
  std::string path;
  if (!card.Resolve(kPreferencesPath, path)) {
    if (problem != nullptr) *problem = "cannot write the preferences: no card folder";
    return false;
  }
  if (!MakeCardProgramFolder(card)) {
    if (problem != nullptr) *problem = "cannot write the preferences " + path + ": its folder cannot be made";
    return false;
  }
  Settings copy = CurrentSettings;
  if (copy.SaveToFile(path)) return true;
  if (problem != nullptr) {
    const int error = errno;
    std::string why = OutputFileProblem(path);
    if (why.empty()) why = std::strerror(error);
    *problem = "cannot write the preferences " + path + ": " + why;
  }
  return false;
}

}  // namespace kolvo
