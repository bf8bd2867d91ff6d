#pragma once

#include <functional>
#include <memory>

#include "frontend/console_front_end.h"
#include "machine/rom_images.h"
#include "machine/tick_source.h"

namespace kolvo {

class Machine;

// The console's tick as the clock the machine paces its frames against.
class ConsoleClock final : public TickSource {
 public:
  explicit ConsoleClock(Console& console) : console_(console) {}
  uint64_t Now() override { return console_.Tick(); }
  void WaitUntil(uint64_t deadline) override { SleepUntil(*this, deadline); }

 private:
  Console& console_;
};

// The program's top-level object: creates the one machine with the console
// front end, gives it the firmware, runs it until it stops and destroys it.
class Application {
 public:
  Application(FrontEndState& state, const RomImages& roms) : state_(state), roms_(roms) {}

  void Run();
  // BASIC, KERNAL, character generator, 1541 DOS, in this order.
  void LoadRomImages();

  // Called with the machine after the firmware is in and the start is
  // prepared (reset requests, ROM patches), before it runs,
  // and after it stopped, before it is destroyed.
  std::function<void(Machine&)> beforeRun;
  std::function<void(Machine&)> afterRun;

  std::unique_ptr<Machine> machine;

 private:
  FrontEndState& state_;
  const RomImages& roms_;
};

}  // namespace kolvo
