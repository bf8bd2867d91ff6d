#include "frontend/console/sdl/desktop.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "frontend/application.h"
#include "frontend/browser.h"
#include "frontend/console/sdl/sdl_console.h"
#include "frontend/console_front_end.h"
#include "frontend/desktop_options.h"
#include "frontend/file_check.h"
#include "frontend/quit_signal.h"
#include "machine/machine.h"
#include "roms/firmware.h"

namespace kolvo {

int RunDesktop(const std::vector<std::string>& arguments) {
  DesktopOptions options;
  std::string error;
  if (!ParseDesktopOptions(arguments, options, error)) {
    std::fprintf(stderr, "kolvo: %s\n%s", error.c_str(), kDesktopUsage);
    return 1;
  }
  if (options.help) {
    std::printf("%s\n%s", kDesktopUsage, DesktopControlsHelp().c_str());
    return 0;
  }
  RomImages roms;
  if (!FindRomImages(options.romDir, roms, error)) {
    std::fprintf(stderr, "kolvo: %s\n", error.c_str());
    return 1;
  }
  const std::string cardFolder = options.sdDir.empty() ? DefaultCardFolder() : options.sdDir;
  if (!PrepareCardFolder(cardFolder, error)) {
    std::fprintf(stderr, "kolvo: %s\n", error.c_str());
    return 1;
  }

  // The user's settings come back: the card's preferences file, read before
  // the front end copies the frame skip and before the machine is built.
  const CardRoot card(cardFolder);
  LoadCardPreferences(card);

  // A file to start is kept as a full path, since it goes into the drive
  // settings and the preferences. One that cannot be started is said in
  // the window, where the user looks.
  std::string startFile;
  if (!options.startFile.empty()) {
    std::error_code code;
    startFile = std::filesystem::absolute(options.startFile, code).string();
    if (code) startFile = options.startFile;
  }

  // Services, then the front end, then the machine; taken down in reverse.
  std::unique_ptr<SdlConsole> console = SdlConsole::Create(card, options.scale, options.keyboard, error);
  if (!console) {
    std::fprintf(stderr, "kolvo: %s\n", error.c_str());
    return 1;
  }
  FrontEndState state(*console, roms.character.data());
  if (!FrontEndInit(state)) {
    std::fprintf(stderr, "kolvo: not enough memory for the picture buffer\n");
    return 1;
  }
  state.driveRomPresent = !roms.drive.empty();
  KeepDriveModeRunnable(state);
  NoticeUnusableDrives(state);
  if (!startFile.empty()) {
    const std::string problem = StartFileProblem(startFile, StartKindForName(startFile));
    if (problem.empty()) {
      state.startFile = startFile;
    } else {
      PostNotice(state, NoticeKind::Problem, startFile + ": " + problem);
    }
  }

  ConsoleClock clock(*console);
  CatchQuitSignals();
  {
    Application application(state, roms);
    application.beforeRun = [&](Machine& machine) { machine.pacingClock = &clock; };
    application.Run();
  }
  // Asked to stop, the window program ends as when its window is closed.
  if (const int signal = QuitSignal(); signal != 0) std::fprintf(stderr, "kolvo: stopped by %s\n", QuitSignalName(signal));
  return 0;
}

}  // namespace kolvo
