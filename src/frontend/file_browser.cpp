// The file browser, the disk picker and the autostart of a chosen file.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "drives/serial_bus.h"
#include "frontend/console_front_end.h"
#include "frontend/file_check.h"
#include "frontend/glyphs.h"
#include "frontend/menu_layout.h"
#include "frontend/program_file.h"
#include "frontend/screen_text.h"
#include "machine/machine.h"
#include "settings/settings.h"

namespace kolvo {

namespace {

// About a second of the console's tick.
constexpr uint64_t kAutostartDelay = 268'123'324;
// A machine that has not come to its prompt this long after the delay
// never will (a program that does not end, a KERNAL of its own).
constexpr uint64_t kAutostartPatience = 20 * kTicksPerSecond;
constexpr const char* kTapeCommand = "LOAD\"*\",8\rRUN\r";
constexpr const char* kProgramCommand = "RUN\r";

int FlashColour(int& counter) {
  const int colour = kFlashColours[counter / 4];
  counter = counter >= 32 ? 0 : counter + 1;
  return colour;
}

// Entries are shown up to the frame's right edge.
constexpr size_t kShownCharacters = kListInnerWidth;

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void ConsoleFrontEnd::CloseEverything() {
  machine.Resume();
  state.menuOpen = false;
  state.browserOpen = false;
  state.menuLevel = 0;
  state.diskPickerOpen = false;
  state.diskDirectory.count = 0;
}

bool ConsoleFrontEnd::MountDrive8(const std::string& hostPath) {
  if (hostPath.size() >= static_cast<size_t>(Settings::kPathSize)) return false;
  Settings next = CurrentSettings;
  Settings::SetPath(next.DrivePath8, hostPath);
  machine.ApplySettings(next);
  CurrentSettings = next;
  return true;
}

// A folder that cannot be listed (gone, or not allowed) closes the browser;
// the browser then starts from the card's root again, so that it never
// stays locked on a folder it cannot open.
void ConsoleFrontEnd::Rescan() {
  state.browserOpen = ScanDirectory(state.console.Card(), state.currentPath, state.browserMode, state.entries) &&
                      !state.entries.empty();
}

void ConsoleFrontEnd::OpenBrowser(int browserMode, bool mountOnly) {
  machine.Pause();
  state.browserMode = browserMode;
  state.mountOnly = mountOnly;
  if (!ScanDirectory(state.console.Card(), state.currentPath, browserMode, state.entries)) {
    state.currentPath = kCardRootPath;
    ScanDirectory(state.console.Card(), state.currentPath, browserMode, state.entries);
  }
  state.browserOpen = !state.entries.empty();
  // The cursor stays where it was, inside the list.
  state.browserCursor = std::clamp(state.browserCursor, 0, std::max(0, static_cast<int>(state.entries.size()) - 1));
  DrawFrame(true);
}

void ConsoleFrontEnd::StepBrowser() {
  const uint32_t held = state.input.held;
  if (held == state.previousHeld) return;
  const int last = std::max(0, static_cast<int>(state.entries.size()) - 1);
  if (held & ButtonLeft) state.browserCursor = std::max(0, state.browserCursor - 10);
  if (held & ButtonRight) state.browserCursor = std::min(last, state.browserCursor + 10);
  if ((held & ButtonA) && state.browserCursor >= 0 && state.browserCursor < static_cast<int>(state.entries.size())) {
    // A copy: opening a folder lists the next one into the entries.
    const BrowserEntry entry = state.entries[state.browserCursor];
    OpenEntry(entry);
  }
}

void ConsoleFrontEnd::OpenEntry(const BrowserEntry& entry) {
  if (entry.cut) {
    Report(entry.name, "name too long to open");
    return;
  }
  if (entry.kind == EntryKind::Folder) {
    const std::string previous = state.currentPath;
    const std::string next = CardRoot::Normalize(state.currentPath + entry.name);
    // "sdmc:", the path and its closing "/" must fit.
    if (next.size() + 6 >= kPathCapacity) {
      Report(entry.name, "folder path too long");
      return;
    }
    state.currentPath += entry.name;
    Rescan();
    state.browserCursor = 0;
    if (!state.browserOpen) state.currentPath = previous;
    return;
  }
  std::string hostPath;
  if (!state.console.Card().Resolve(entry.name, hostPath, state.currentPath)) return;
  // A file that cannot be used is named with its problem; the browser stays
  // open on it.
  const std::string problem = StartFileProblem(hostPath, entry.kind);
  if (!problem.empty()) {
    Report(entry.name, problem);
    return;
  }
  switch (entry.kind) {
    case EntryKind::DiskImage:
      if (state.mountOnly) {
        if (!ChooseFile(hostPath, entry.kind)) return;
        CloseEverything();
      } else if (ReadDiskDirectory(hostPath, state.diskDirectory)) {
        state.pickerImage = hostPath;
        state.diskPickerOpen = true;
        const int first = FirstProgramRow(state.diskDirectory);
        if (first >= 0) state.diskPickerCursor = first;
      } else {
        Report(entry.name, "the disk holds no files");
      }
      break;
    case EntryKind::TapeArchive:
      if (!ChooseFile(hostPath, entry.kind)) return;
      if (!state.mountOnly) StartAutostartWait(kTapeCommand, true);
      CloseEverything();
      break;
    case EntryKind::Program:
      if (!ChooseFile(hostPath, entry.kind)) return;
      StartAutostartWait(kProgramCommand, true);
      CloseEverything();
      break;
    case EntryKind::Snapshot:
      LoadSnapshotNow(hostPath);  // a refused one leaves the browser open on it
      break;
    default:
      break;
  }
}

void ConsoleFrontEnd::StepDiskPicker() {
  const uint32_t held = state.input.held;
  if (held == state.previousHeld) return;
  if (held & ButtonUp) --state.diskPickerCursor;
  if (held & ButtonDown) ++state.diskPickerCursor;
  state.diskPickerCursor = std::clamp(state.diskPickerCursor, 0, std::max(0, state.diskDirectory.count - 1));
  if (held & ButtonB) {
    state.diskPickerOpen = false;
    return;
  }
  if ((held & ButtonA) && state.diskDirectory.count > 0) {
    const std::string command = LoadCommandFor(state.diskDirectory.files[state.diskPickerCursor]);
    if (!ChooseFile(state.pickerImage, EntryKind::DiskImage)) return;
    StartAutostartWait(command, true);
    CloseEverything();
  }
}

bool ConsoleFrontEnd::ChooseFile(const std::string& hostPath, EntryKind kind) {
  const bool mounts = kind != EntryKind::Program || state.programReplacesDrive8;
  if (mounts && !MountDrive8(hostPath)) {
    Report(hostPath, "path too long for a drive");
    return false;
  }
  // The drive refused the image: not a whole one, or in another drive. A
  // program in the drive's place leaves it empty on purpose.
  const std::string& refusal = machine.serialBus->mountProblems[0];
  if (mounts && kind != EntryKind::Program && !refusal.empty()) {
    Report(hostPath, refusal.c_str());
    return false;
  }
  state.chosenFile = hostPath;
  state.chosenKind = kind;
  typeQueue.Clear();
  PostNotice(NoticeKind::Info, mounts ? "drive 8: " + BaseName(hostPath) : "starting " + BaseName(hostPath));
  return true;
}

// Whatever runs is reset first, so the command meets a fresh prompt on an
// empty line, as after switching on; the machine at start-up needs none.
void ConsoleFrontEnd::StartAutostartWait(const std::string& command, bool resetFirst) {
  if (resetFirst) {
    machine.Reset();
    state.autostartAfterFrame = machine.frameCount;
  }
  state.autostartCommand = command;
  state.autostartPending = true;
  state.autostartDeadline = state.console.Tick() + kAutostartDelay;
}

// The command goes in once the delay is over and the KERNAL's screen editor
// waits for a key: typed earlier, while the KERNAL starts up, its first
// characters would be cleared away.
void ConsoleFrontEnd::StepAutostart() {
  const uint64_t now = state.console.Tick();
  if (now < state.autostartDeadline) return;
  if (machine.frameCount > state.autostartAfterFrame && KernalWaitsForInput(machine)) {
    PerformAutostart();
  } else if (now - state.autostartDeadline > kAutostartPatience) {
    state.autostartPending = false;
    Report(BaseName(state.chosenFile), "not started: the C64 did not come back to its READY prompt");
  }
}

void ConsoleFrontEnd::PerformAutostart() {
  state.autostartPending = false;
  // Mounted again: a path that did not change changes nothing.
  if (state.chosenKind != EntryKind::Program || state.programReplacesDrive8) MountDrive8(state.chosenFile);
  if (state.chosenKind == EntryKind::Program) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (ReadWholeFile(state.chosenFile, bytes, error)) {
      // Loaded where BASIC's program starts, the end-of-program pointer
      // follows it; otherwise RUN would put the variables over the program.
      const uint16_t basicStart = static_cast<uint16_t>(machine.ram[0x2B] | machine.ram[0x2C] << 8);
      const bool atBasicStart = bytes.size() >= 2 && (bytes[0] | bytes[1] << 8) == basicStart;
      const ProgramLoad load = PlaceProgram(machine, bytes, atBasicStart);
      if (load.droppedBytes > 0) {
        Report(state.chosenFile, (std::to_string(load.droppedBytes) + " bytes beyond $FFFF dropped").c_str());
      }
    } else {
      Report(state.chosenFile, "cannot read the program");
    }
  }
  TypeString(state.autostartCommand);
}

bool ConsoleFrontEnd::LoadSnapshotNow(const std::string& hostPath) {
  std::string problem = StartFileProblem(hostPath, EntryKind::Snapshot);
  if (problem.empty() && machine.LoadSnapshot(hostPath, problem)) {
    // The snapshot brought its own drive path back; it stays.
    state.chosenFile = hostPath;
    state.chosenKind = EntryKind::Snapshot;
    state.autostartPending = false;
    PostNotice(NoticeKind::Info, "snapshot loaded: " + BaseName(hostPath));
    typeQueue.Clear();
    CloseEverything();
    return true;
  }
  // Refused whole: the machine stands exactly as it was.
  Report(hostPath, problem);
  return false;
}

bool ConsoleFrontEnd::StartFile(const std::string& hostPath, bool resetFirst) {
  const EntryKind kind = StartKindForName(hostPath);
  const std::string problem = StartFileProblem(hostPath, kind);
  if (!problem.empty()) {
    Report(hostPath, problem);
    return false;
  }
  if (hostPath.size() >= static_cast<size_t>(Settings::kPathSize)) {
    Report(hostPath, "path too long for a drive");
    return false;
  }
  state.autostartPending = false;
  if (kind == EntryKind::Snapshot) {
    // Loaded at the next step, when the machine stands between two cycles.
    machine.Pause();
    state.pendingSnapshot = hostPath;
    return true;
  }
  std::string command = kind == EntryKind::Program ? kProgramCommand : kTapeCommand;
  if (kind == EntryKind::DiskImage) {
    // As the picker would: the first program of the disk.
    DiskDirectory directory;
    if (ReadDiskDirectory(hostPath, directory)) {
      const int first = FirstProgramRow(directory);
      if (first >= 0) command = LoadCommandFor(directory.files[first]);
    }
  }
  if (!ChooseFile(hostPath, kind)) return false;
  StartAutostartWait(command, resetFirst);
  CloseEverything();
  return true;
}

void ConsoleFrontEnd::StartFileWhenReady() {
  if (StartKindForName(state.startFile) != EntryKind::Snapshot && !ReadyPromptShown(machine)) return;
  const std::string file = std::move(state.startFile);
  state.startFile.clear();
  // The machine has only just started: no reset needed.
  StartFile(file, false);
}

void ConsoleFrontEnd::DrawBrowser() {
  uint8_t* const frame = state.frameBuffer.get();
  const uint8_t* const font = state.charRom.data();
  DrawBox(frame, font, kListLeft, kListTop, kListInnerWidth, kListInnerHeight, true);
  if (state.browserMode == kBrowseSnapshots) {
    DrawAsciiText(frame, font, 80, kListTitleY, "Load Save State", 1);
  } else {
    DrawAsciiText(frame, font, 48, kListTitleY, state.mountOnly ? "Mount Disk Image" : "Load Disk Image", 1);
  }
  const int count = static_cast<int>(state.entries.size());
  const int last = std::min(state.browserCursor + kBrowserRows, count);
  const int first = std::max(last - kBrowserRows, 0);
  const int flash = FlashColour(state.browserFlash);
  // The scroll starts over on each newly selected entry.
  const uint64_t now = state.console.Tick();
  if (state.browserCursor != state.browserScrollEntry) {
    state.browserScrollEntry = state.browserCursor;
    state.browserScrollStart = now;
  }
  const uint64_t scrolled = now - state.browserScrollStart;
  for (int index = first; index < last; ++index) {
    const BrowserEntry& entry = state.entries[index];
    const int y = kListRowY + 8 * (index - first);
    const bool folder = entry.kind == EntryKind::Folder;
    const int colour = index == state.browserCursor ? flash : folder ? 1 : kItemColour;
    std::string_view name = entry.name;
    const bool selected = index == state.browserCursor;
    if (folder) {
      // "[name]" without the trailing "/".
      name.remove_suffix(1);
      name = selected ? ScrolledName(name, kShownCharacters - 2, scrolled)
                      : name.substr(0, kShownCharacters - 2);
      DrawAsciiText(frame, font, kListRowX, y, "[", colour);
      DrawAsciiText(frame, font, kListRowX + 8, y, name, colour);
      DrawAsciiText(frame, font, kListRowX + 8 * (1 + static_cast<int>(name.size())), y, "]", colour);
    } else {
      DrawAsciiText(frame, font, kListRowX, y,
                    selected ? ScrolledName(name, kShownCharacters, scrolled)
                             : name.substr(0, kShownCharacters),
                    colour);
    }
  }
}

void ConsoleFrontEnd::DrawDiskPicker() {
  uint8_t* const frame = state.frameBuffer.get();
  const uint8_t* const font = state.charRom.data();
  const DiskDirectory& disk = state.diskDirectory;
  DrawBox(frame, font, kListLeft, kListTop, kListInnerWidth, kListInnerHeight, true);
  DrawPetsciiText(frame, font, 88, kListTitleY, disk.diskName.data(), disk.diskName.size(), 1);
  const int cursor = std::clamp(state.diskPickerCursor, 0, std::max(0, disk.count - 1));
  const int first = cursor < kPickerRows - 1 ? 0 : cursor - (kPickerRows - 1);
  const int flash = FlashColour(state.pickerFlash);
  for (int row = 0; row < kPickerRows && first + row < disk.count; ++row) {
    const DiskFileEntry& file = disk.files[first + row];
    const int y = kListRowY + 8 * row;
    const int colour = first + row == state.diskPickerCursor ? flash : kItemColour;
    char blocks[8];
    std::snprintf(blocks, sizeof blocks, "%u", static_cast<unsigned>(file.blocks));
    DrawAsciiText(frame, font, kListRowX, y, blocks, colour);
    DrawPetsciiText(frame, font, kPickerNameX, y, file.name.data(), file.name.size(), colour);
    DrawAsciiText(frame, font, kPickerTypeX, y, FileTypeName(file.type), colour);
  }
}

}  // namespace kolvo
