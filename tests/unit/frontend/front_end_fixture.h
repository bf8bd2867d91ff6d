#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/console/console.h"
#include "frontend/console/headless/headless_console.h"
#include "frontend/console_front_end.h"
#include "frontend/presentation.h"
#include "machine/machine.h"
#include "settings/settings.h"

namespace kolvo::test {

// A machine with the console front end on a headless console driven by a
// script given as text.
struct FrontEndRig {
  explicit FrontEndRig(const std::string& scriptText = "", const uint8_t* charRom = nullptr,
                       const std::string& cardFolder = "")
      : console(cardFolder.empty() ? CardRoot() : CardRoot(cardFolder), Parse(scriptText)), state(console, charRom) {
    CurrentSettings = Settings();
    EXPECT_TRUE(FrontEndInit(state));
    machine = std::make_unique<Machine>(
        [this](Machine& owner) { return std::make_unique<ConsoleFrontEnd>(owner, state); });
    console.FollowEmulatedTime(&machine->totalCycles);
  }
  ~FrontEndRig() { CurrentSettings = Settings(); }

  static std::vector<ScriptEvent> Parse(const std::string& text) {
    std::istringstream in(text);
    std::vector<ScriptEvent> events;
    std::string error;
    EXPECT_TRUE(ParseInputScript(in, "test", events, error)) << error;
    return events;
  }

  ConsoleFrontEnd& frontEnd() { return static_cast<ConsoleFrontEnd&>(*machine->frontEnd); }

  // One front-end step with these buttons held.
  void Step(uint32_t held = 0) {
    console.SetHeld(held);
    frontEnd().FrontEndStep();
  }
  // A button pressed for one step and let go at the next.
  void Tap(uint32_t button, int times = 1) {
    for (int i = 0; i < times; ++i) {
      Step(button);
      Step(0);
    }
  }

  HeadlessConsole console;
  FrontEndState state;
  std::unique_ptr<Machine> machine;
};

// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test.
struct TemporaryFolder {
  TemporaryFolder() {
    char pattern[] = "/tmp/kolvo-frontend-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    path = made != nullptr ? made : "";
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  std::string path;
};

// Reads pixel (x, y) of a rotated BGR screen as RGB.
inline Rgb PixelAt(const uint8_t* screen, int x, int y) {
  const uint8_t* p = screen + ((x * 240) + (239 - y)) * 3;
  return Rgb{p[2], p[1], p[0]};
}

}  // namespace kolvo::test

namespace kolvo {
inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << int(c.red) << "," << int(c.green) << "," << int(c.blue) << ")";
}
}  // namespace kolvo
