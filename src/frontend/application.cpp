#include "frontend/application.h"

#include "machine/machine.h"

namespace kolvo {

void Application::Run() {
  machine = std::make_unique<Machine>(
      [this](Machine& owner) { return std::make_unique<ConsoleFrontEnd>(owner, state_); });
  LoadRomImages();
  // Prepared first, so that what beforeRun sets up (a snapshot, say) is not
  // undone by the reset requests of the start.
  machine->PrepareRun();
  if (beforeRun) beforeRun(*machine);
  machine->EmulationLoop();
  if (afterRun) afterRun(*machine);
  machine.reset();
}

void Application::LoadRomImages() { kolvo::LoadRomImages(*machine, roms_); }

}  // namespace kolvo
