#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/rom_images.h"

namespace kolvo {

// What one headless run does (the options of kolvo-run).
struct RunOptions {
  std::string romDir;
  uint64_t cycles = 0;   // 0: no limit
  uint64_t frames = 0;   // 0: no limit
  bool realtime = false;
  bool stats = false;
  bool exitPort = false;
  uint64_t exitPasses = 1;  // --exit-after: $D7FF writes of 0 that end the run
  std::string autostart;  // a program file to start once READY shows
  std::string type;       // text typed once READY shows ("\n" is RETURN)
  bool dumpScreen = false;
  std::string script;      // timed console input
  std::string sdDir;       // the card folder; "" for the default one
  std::string screenshot;  // the video chip's picture, PNG, at the end
  std::string topScreen;   // the presented top screen, PNG, at the end
  std::string settingsFile;   // a preferences file read before the machine starts
  std::string drivePaths[4];  // --drive8 .. --drive11
  bool trueDrive = false;     // the processor-level drive
  std::string saveSnapshot;   // written at the end of the run
  std::string loadSnapshot;   // loaded before the run starts
  std::string wav;            // every sample played, as a WAV file
  int reuKilobytes = -1;      // --reu: 0 (none), 128, 256 or 512; -1 keeps the settings'
};

// Exit statuses of a run.
inline constexpr int kExitOk = 0;
inline constexpr int kExitBadInput = 1;
inline constexpr int kExitCycleLimit = 124;

// Runs one machine as the options say. Messages go to stderr, the screen
// dump to stdout. Returns the exit status.
int RunHeadless(const RunOptions& options, const RomImages& roms);

// Parses kolvo-run's command line; false with a message for a bad argument.
bool ParseRunOptions(const std::vector<std::string>& arguments, RunOptions& options, std::string& error,
                     bool& helpRequested);

extern const char* const kRunUsage;

}  // namespace kolvo
