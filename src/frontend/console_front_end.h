#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/browser.h"
#include "frontend/console/console.h"
#include "frontend/keyboard.h"
#include "frontend/notices.h"
#include "frontend/presentation.h"
#include "frontend/tab_screens.h"
#include "machine/front_end.h"
#include "machine/tick_source.h"

namespace kolvo {

class ConsoleFrontEnd;

// Work a program adds to the front end's per-frame step (the headless
// runner's wait for READY, for instance). Runs where the autostart runs.
class FrontEndHook {
 public:
  virtual ~FrontEndHook() = default;
  virtual void Step(ConsoleFrontEnd& frontEnd) = 0;
};

// The front end's process-wide state: set up by FrontEndInit before the
// machine exists and kept for the whole run.
struct FrontEndState {
  FrontEndState(Console& console, const uint8_t* charRom);
  // The keyboard points into charRom: the state stays where it was made.
  FrontEndState(const FrontEndState&) = delete;
  FrontEndState& operator=(const FrontEndState&) = delete;

  Console& console;
  BlendTables blendTables;
  // 400 x 900 colour numbers; the video chip draws rows 0-271.
  std::unique_ptr<uint8_t[]> frameBuffer;
  uint8_t* bottomScreen = nullptr;
  int lastZoom = 0;
  // The character generator, for the keyboard's legends and the menus.
  std::array<uint8_t, 4096> charRom{};
  VirtualKeyboard keyboard;
  int32_t savedSkipFrames = 1;
  // Without the 1541's firmware the processor-level drive cannot run.
  bool driveRomPresent = true;

  // This step's input scan and the buttons held at the previous step.
  ConsoleInput input;
  uint32_t previousHeld = 0;

  // Menus, file browser and disk picker: while one is open the machine is
  // paused and the front end steps them.
  bool menuOpen = false;
  bool browserOpen = false;
  bool diskPickerOpen = false;

  // The pause menu (level 0) and the settings screen (level 1) with its tabs.
  int menuLevel = 0;
  int menuCursor = 1;
  int currentTab = kTabDisk;
  TabScreenSet tabScreens;
  // Each highlighted thing flashes on its own counter, 0-32.
  int pauseFlash = 0;
  int settingsFlash = 0;
  int browserFlash = 0;
  int pickerFlash = 0;

  // The file browser over the card and the disk picker over one image.
  std::string currentPath{kCardRootPath};
  std::vector<BrowserEntry> entries;
  int browserCursor = 0;
  // The selected name scrolls when it is longer than its row.
  int browserScrollEntry = -1;
  uint64_t browserScrollStart = 0;
  int browserMode = kBrowseImages;
  bool mountOnly = false;
  DiskDirectory diskDirectory;
  int diskPickerCursor = 0;
  std::string pickerImage;  // host path of the image the picker shows

  // The file last chosen (host path): what the autostart mounts again, and
  // what SAVE SNAPSHOT names its file after. Empty before any choice.
  std::string chosenFile;
  EntryKind chosenKind = EntryKind::None;
  // Whether the autostart mounts a chosen program as drive 8 (it keeps a
  // drive given on kolvo-run's command line).
  bool programReplacesDrive8 = true;

  // The autostart: the command typed about a second after a choice.
  std::string autostartCommand;
  bool autostartPending = false;
  uint64_t autostartDeadline = 0;
  // After a reset for the autostart: the frame the reset was asked in.
  uint64_t autostartAfterFrame = 0;

  // A snapshot chosen while the machine ran: loaded at the next step, once
  // the machine has stopped between two cycles.
  std::string pendingSnapshot;

  // A file named on the command line, started as if chosen in the browser
  // once the READY prompt shows (a snapshot at once).
  std::string startFile;

  FrontEndHook* hook = nullptr;
  // Prefix of the messages the front end prints ("kolvo", "kolvo-run").
  const char* programName = "kolvo";
  // The lines at the foot of the top screen. Problems are also printed on
  // the terminal; news only when echoNews is set (the desktop program: a
  // script's output stays its own).
  NoticeBoard notices;
  bool echoNews = true;
  int noticeBuffersToClear = 0;
  // False when nothing looks at the top screen (a headless run that writes
  // no picture of it): the frame buffer is still drawn, only not converted.
  bool showTopScreen = true;
};

// Builds the blend tables, allocates the frame buffer, takes the bottom
// screen and draws the keyboard on it. False when the frame buffer cannot be
// allocated.
bool FrontEndInit(FrontEndState& state);

// The machine's front end on a console: input, keyboard, joystick and the
// picture on the two screens.
class ConsoleFrontEnd final : public FrontEnd {
 public:
  ConsoleFrontEnd(Machine& machine, FrontEndState& state);

  void FrontEndStep() override;
  void KeyboardPoll(Cia1& cia1) override;
  uint8_t ReadJoystick() override;
  void DrawFrame(bool menuOpened) override;
  AudioOutput* Audio() override { return &state.console.Audio(); }
  void PostNotice(NoticeKind kind, const std::string& text) override;

  // Mounts a file of the host and starts it as the browser does when it is
  // chosen there, after a reset unless resetFirst is false; false, with a
  // notice naming the problem, for a file that cannot be started.
  bool StartFile(const std::string& hostPath, bool resetFirst = true);
  // TypeString: the text replaces what waits in the keyboard queue.
  void TypeString(const std::string& text) { typeQueue.TypeString(text); }
  // Puts a host file into drive 8 through a settings change; false when the
  // path does not fit a drive path.
  bool MountDrive8(const std::string& hostPath);
  // Closes the menu, the browser and the disk picker and resumes the machine.
  void CloseEverything();

  FrontEndState& state;

 private:
  void StepMenusAndBrowser();
  void DrawMenusAndBrowser();
  void ClearTopScreens();

  // Menus (menus.cpp).
  void OpenPauseMenu();
  void StepMenu(bool browserWasOpen);
  void PauseMenuAction();
  void SettingsAction();
  void ToggleTrueDriveEmulation();
  void SaveSnapshotItem();
  void DrawPauseMenu();
  void DrawSettingsScreen();

  // Browser, disk picker and autostart (file_browser.cpp).
  void OpenBrowser(int browserMode, bool mountOnly);
  void Rescan();
  void StepBrowser();
  void StepDiskPicker();
  void OpenEntry(const BrowserEntry& entry);
  bool ChooseFile(const std::string& hostPath, EntryKind kind);
  void StartAutostartWait(const std::string& command, bool resetFirst);
  void StepAutostart();
  void PerformAutostart();
  // False, with the reason reported, when the file was refused.
  bool LoadSnapshotNow(const std::string& hostPath);
  void StartFileWhenReady();
  void DrawBrowser();
  void DrawDiskPicker();
  // A problem with a file or a folder, named first.
  void Report(const std::string& subject, const std::string& problem);
};

// How long a notice stays on the screen once shown; a problem longer.
inline constexpr uint64_t kNoticeTicks = 4 * kTicksPerSecond;
inline constexpr uint64_t kProblemNoticeTicks = 6 * kTicksPerSecond;
// A notice before (or without) the machine: shown and echoed as the front
// end's own are.
void PostNotice(FrontEndState& state, NoticeKind kind, const std::string& text);
// A notice for each drive of the settings whose file cannot be mounted.
void NoticeUnusableDrives(FrontEndState& state);
inline constexpr const char* kNoDriveRomNotice =
    "TRUE DRIVE EMULATION needs the 1541's firmware, 1541.rom (16384 bytes)";
// Without the 1541's firmware, a processor-level drive asked for by the
// preferences is switched off, with a notice.
void KeepDriveModeRunnable(FrontEndState& state);

// The preferences file on the card, "/c64/prefs.ini": read at start-up when
// it is there; written with the folder made first.
inline constexpr const char* kPreferencesPath = "/c64/prefs.ini";
inline constexpr const char* kContinueSnapshotPath = "/c64/continue.fss";
// Makes the card's "/c64/" folder when it is missing (the card's own folder
// must exist); false when it cannot be made.
bool MakeCardProgramFolder(const CardRoot& card);
// Reads the card's preferences file into CurrentSettings when it exists;
// true when there was one.
bool LoadCardPreferences(const CardRoot& card);
// Writes a copy of CurrentSettings to the card's preferences file; on
// failure `problem` (when given) says why, naming the host path.
bool SaveCardPreferences(const CardRoot& card, std::string* problem = nullptr);

}  // namespace kolvo
