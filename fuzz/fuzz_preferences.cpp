// Feeds damaged preferences files through Settings::LoadFromFile, then hands
// what it accepted to every part that reads a setting: the machine (and the
// drives named in it), the joystick buttons and the picture's geometry.
//
// Input: the file's text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "frontend/console/console.h"
#include "frontend/keyboard.h"
#include "frontend/presentation.h"
#include "machine/front_end.h"
#include "machine/machine.h"
#include "scratch_file.h"
#include "settings/settings.h"

namespace {

std::string preferencesPath;
kolvo::Machine* machine = nullptr;
uint8_t* frameBuffer = nullptr;
uint8_t* topScreen = nullptr;
kolvo::BlendTables* blendTables = nullptr;

// Aborting makes libFuzzer report the input as a crash and keep it.
void Fail(const char* what) {
  std::fprintf(stderr, "accepted settings with %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  preferencesPath = fuzz::ScratchPath("preferences");
  machine = new kolvo::Machine();
  // The trailing () zeroes the picture; nothing in this harness draws into it before
  // PresentPicture gets it.
  frameBuffer = new uint8_t[static_cast<size_t>(kolvo::FrontEnd::kFrameBufferWidth) * kolvo::FrontEnd::kFrameBufferRows]();
  topScreen = new uint8_t[kolvo::Console::kTopBytes];
  blendTables = new kolvo::BlendTables;
  kolvo::BuildBlendTables(*blendTables);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // No head goes before the input, so the file holds exactly the fuzzer's bytes. A failed write
  // ends the run without a verdict.
  if (!fuzz::WriteScratch(preferencesPath, nullptr, 0, data, size)) return 0;
  kolvo::Settings settings;
  settings.LoadFromFile(preferencesPath);
  // Removed before the checks, because an abort in Fail would leave the file behind.
  std::remove(preferencesPath.c_str());

  for (int i = 0; i < 4; ++i) {
    // The search stops at kPathSize, so a path without its NUL is caught without reading past the
    // field.
    if (std::memchr(settings.DrivePath(i), '\0', kolvo::Settings::kPathSize) == nullptr) Fail("a drive path unended");
  }
  if (settings.SkipFrames < 1) Fail("no frame drawn");
  // The upper bound is itself valid: SidCard passes, SidCard + 1 and -1 fail.
  if (settings.SIDType < 0 || settings.SIDType > kolvo::Settings::SidCard) Fail("an unknown SID type");
  if (settings.REUSize < 0 || settings.REUSize > kolvo::Settings::Reu512K) Fail("an unknown REU size");

  kolvo::CurrentSettings = settings;
  // The machine outlives the input, so these settings meet whatever state earlier inputs left.
  machine->ApplySettings(settings);
  machine->RunCycles(2000);
  kolvo::ReadJoystick(~0u, settings);
  // Zoom and Scale have no range check above; a bad value shows only by what this call does with
  // it.
  kolvo::PresentPicture(frameBuffer, topScreen, *blendTables, settings.Zoom, settings.Scale);
  return 0;
}
