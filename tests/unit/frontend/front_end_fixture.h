#pragma once

#include <memory>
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
  explicit FrontEndRig(const std::string& scriptText = "", const uint8_t* charRom = nullptr)
      : console(CardRoot(), Parse(scriptText)), state(console, charRom) {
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

  HeadlessConsole console;
  FrontEndState state;
  std::unique_ptr<Machine> machine;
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
