#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "frontend/console/console.h"
#include "frontend/keyboard.h"
#include "frontend/presentation.h"
#include "machine/front_end.h"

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

  // This step's input scan and the buttons held at the previous step.
  ConsoleInput input;
  uint32_t previousHeld = 0;

  // Menus, file browser and disk picker: while one is open the machine is
  // paused and the front end steps them.
  bool menuOpen = false;
  bool browserOpen = false;
  bool diskPickerOpen = false;

  // A file named on the command line, to be started once the machine runs
  // (the browser's autostart takes it).
  std::string startFile;

  FrontEndHook* hook = nullptr;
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

  FrontEndState& state;

 private:
  void StepMenusAndBrowser();
  void DrawMenusAndBrowser();
  void ClearTopScreens();
};

}  // namespace kolvo
