#include "frontend/application.h"

#include "machine/machine.h"

namespace kolvo {

void Application::Run() {
  machine = std::make_unique<Machine>(
      [this](Machine& owner) { return std::make_unique<ConsoleFrontEnd>(owner, state_); });
  LoadRomImages();
  if (beforeRun) beforeRun(*machine);
  machine->Run();
  if (afterRun) afterRun(*machine);
  machine.reset();
}

void Application::LoadRomImages() { kolvo::LoadRomImages(*machine, roms_); }

}  // namespace kolvo
