#include "frontend/console/sdl/desktop.h"

#include <cstdio>

#include "frontend/application.h"
#include "frontend/console/sdl/sdl_console.h"
#include "frontend/console_front_end.h"
#include "frontend/desktop_options.h"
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

  // Services, then the front end, then the machine; taken down in reverse.
  std::unique_ptr<SdlConsole> console = SdlConsole::Create(CardRoot(cardFolder), options.scale, error);
  if (!console) {
    std::fprintf(stderr, "kolvo: %s\n", error.c_str());
    return 1;
  }
  FrontEndState state(*console, roms.character.data());
  if (!FrontEndInit(state)) {
    std::fprintf(stderr, "kolvo: not enough memory for the picture buffer\n");
    return 1;
  }
  state.startFile = options.startFile;

  ConsoleClock clock(*console);
  {
    Application application(state, roms);
    application.beforeRun = [&](Machine& machine) { machine.pacingClock = &clock; };
    application.Run();
  }
  return 0;
}

}  // namespace kolvo
