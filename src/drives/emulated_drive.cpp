/*
 * Collects the bytes of the command channel, takes a finished command apart and hands its parts to
 * virtual methods that a kind of drive may override. The base versions of the commands mostly just
 * refuse. Every outcome goes through SetError, which writes the reply text, rewinds errorPointer,
 * sets errorLength and currentError, and updates the light. ReadCountedReply then hands that text
 * out byte by byte. The static parsers for block parameters, file names and wildcards keep no
 * state, so they work without a drive.
 */
#include "drives/emulated_drive.h"

#include <cstdio>

#include "drives/serial_bus.h"
#include "machine/front_end.h"

namespace kolvo {

namespace {

// Indexed by the error code, not by the number in the text, so the order here must follow the
// enumerators that end in DosErrorCount.
const char* const kDosMessages[DosErrorCount] = {
    "00, OK",
    "01, FILES SCRATCHED",
    "03, UNIMPLEMENTED",
    "20, READ ERROR",
    "21, READ ERROR",
    "22, READ ERROR",
    "23, READ ERROR",
    "24, READ ERROR",
    "25, WRITE ERROR",
    "26, WRITE PROTECT ON",
    "27, READ ERROR",
    "28, WRITE ERROR",
    "29, DISK ID MISMATCH",
    "30, SYNTAX ERROR",
    "31, SYNTAX ERROR",
    "32, SYNTAX ERROR",
    "33, SYNTAX ERROR",
    "34, SYNTAX ERROR",
    "60, WRITE FILE OPEN",
    "61, FILE NOT OPEN",
    "62, FILE NOT FOUND",
    "63, FILE EXISTS",
    "64, FILE TYPE MISMATCH",
    "65, NO BLOCK",
    "66, ILLEGAL TRACK OR SECTOR",
    "70, NO CHANNEL",
    "71, DIR ERROR",
    "72, DISK FULL",
    "73, CBM DOS V2.6 1541",
    "74, DRIVE NOT READY",
};

// Block parameters are separated by spaces, commas or cursor-right ($1D).
bool IsSeparator(uint8_t byte) { return byte == ' ' || byte == ',' || byte == 0x1D; }

// The DOS takes $30-$3F as digits, so ":" to "?" count 10-15.
bool IsDigit(uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }

// A long run of digits must not overflow; every use range-checks anyway.
constexpr int kParameterCeiling = 1'000'000;

}  // namespace

// SetError reaches the bus while the drive is still being built. Under MountSlot its slot is still
// empty then, so UpdateLeds returns early and never sees the unfinished drive.
EmulatedDrive::EmulatedDrive(SerialBus& owner) : led(LedOff), bus(owner) {
  SetError(ErrorDosVersion, 0, 0);
}

EmulatedDrive::~EmulatedDrive() = default;

void EmulatedDrive::BlockRead(int, int, int, bool) { SetError(ErrorUnimplemented, 0, 0); }
void EmulatedDrive::BlockWrite(int, int, int, bool) { SetError(ErrorUnimplemented, 0, 0); }
void EmulatedDrive::BlockExecute(int, int, int) { SetError(ErrorUnimplemented, 0, 0); }
void EmulatedDrive::BlockAllocate(int, int) { SetError(ErrorUnimplemented, 0, 0); }
void EmulatedDrive::BlockFree(int, int) { SetError(ErrorUnimplemented, 0, 0); }
void EmulatedDrive::BufferPointer(int, int) { SetError(ErrorUnimplemented, 0, 0); }
// Unlike its neighbours this one reports OK, so a program that reads the channel after a memory
// read gets the OK text as its data.
void EmulatedDrive::MemoryRead(uint16_t, int) { SetError(ErrorOk, 0, 0); }
void EmulatedDrive::MemoryWrite(uint16_t, int, const uint8_t*, int) { SetError(ErrorUnimplemented, 0, 0); }
void EmulatedDrive::MemoryExecute(uint16_t) { SetError(ErrorUnimplemented, 0, 0); }
void EmulatedDrive::CopyFiles(const uint8_t*, int, const uint8_t*, int) { SetError(ErrorUnimplemented, 0, 0); }
void EmulatedDrive::RenameFile(const uint8_t*, int, const uint8_t*, int) { SetError(ErrorUnimplemented, 0, 0); }
void EmulatedDrive::ScratchFiles(const uint8_t*, int) { SetError(ErrorUnimplemented, 0, 0); }
void EmulatedDrive::PositionRecord(const uint8_t*, int) { SetError(ErrorUnimplemented, 0, 0); }
void EmulatedDrive::InitializeDisk() { SetError(ErrorUnimplemented, 0, 0); }
void EmulatedDrive::NewDisk(const uint8_t*, int, const uint8_t*, int) { SetError(ErrorUnimplemented, 0, 0); }
void EmulatedDrive::ValidateDisk() { SetError(ErrorUnimplemented, 0, 0); }

// MountSlot asks this of the other slots; a drive that keeps this answer does not stop a second
// slot from mounting the same file.
bool EmulatedDrive::HoldsFile(dev_t, ino_t) const { return false; }

// A code outside the table is reported as unimplemented, so the lookup stays in bounds. Any reply
// not yet read is replaced.
void EmulatedDrive::SetError(int code, int track, int sector) {
  if (code < 0 || code >= DosErrorCount) code = ErrorUnimplemented;
  const int written = std::snprintf(reinterpret_cast<char*>(errorBuffer), sizeof(errorBuffer), "%s,%02d,%02d\r",
                                    kDosMessages[code], track, sector);
  errorPointer = 0;
  // snprintf returns the length it wanted to write, so a cut text counts only the 255 bytes
  // stored. The final zero is not counted: "00, OK,00,00" with its carriage return gives 13.
  errorLength = written < 0 ? 0 : (written < static_cast<int>(sizeof(errorBuffer)) ? written : sizeof(errorBuffer) - 1);
  currentError = code;

  // Success clears only an error light. LedOn stays, because the bus sets it when a file is opened
  // and a good command must not put it out.
  if (code == ErrorOk || code == ErrorFilesScratched) {
    if (led == LedError) led = LedOff;
  } else if (code == ErrorDosVersion) {
    led = LedOff;
  } else {
    led = LedError;
  }
  bus.UpdateLeds();
}

// Bytes pile up over many calls until one arrives with EOI. The 60th byte is answered with a
// syntax error and not stored.
uint8_t EmulatedDrive::CollectCommand(uint8_t byte, bool eoi) {
  if (commandLength >= kMaxCommandLength) {
    SetError(ErrorSyntax32, 0, 0);
    return StatusTimeout;
  }
  commandBuffer[commandLength++] = byte;
  if (eoi) {
    ExecuteCommand(commandBuffer, commandLength);
    commandLength = 0;
  }
  return StatusOk;
}

uint8_t EmulatedDrive::ReadCountedReply(uint8_t& byte) {
  // A memory read of 0 bytes leaves nothing pending; the reply then starts
  // over with "00, OK" instead of running past its end.
  if (errorLength <= 0) SetError(ErrorOk, 0, 0);
  byte = errorBuffer[errorPointer++];
  // The last byte has to be fetched before this point, since SetError overwrites the buffer with
  // the fresh OK reply that the next read will start on.
  if (--errorLength == 0) {
    SetError(ErrorOk, 0, 0);
    return StatusEndOfFile;
  }
  return StatusOk;
}

void EmulatedDrive::ExecuteCommand(const uint8_t* text, int length) {
  while (length > 0 && text[length - 1] == 0x0D) --length;

  // Each holds the first position found, or -1. An equals sign counts only after the colon,
  // because it divides the new name from the old ones.
  int colon = -1, comma = -1, dash = -1, equals = -1;
  for (int i = 0; i < length; ++i) {
    if (colon < 0 && text[i] == ':') colon = i;
    if (comma < 0 && text[i] == ',') comma = i;
    if (dash < 0 && text[i] == '-') dash = i;
  }
  if (colon >= 0) {
    for (int i = colon; i < length; ++i) {
      if (text[i] == '=') {
        equals = i;
        break;
      }
    }
  }
  bool wildcard = false;
  for (int i = 0; i < length; ++i) wildcard |= text[i] == '*' || text[i] == '?';

  // The reply is preset to OK, so a handler has to report only what differs. An empty command ends
  // here with OK as well.
  SetError(ErrorOk, 0, 0);
  if (length <= 0) return;

  switch (text[0]) {
    case 'B':
      BlockCommand(text, length, colon, dash);
      break;
    case 'C':
      if (colon < 0) {
        SetError(ErrorSyntax31, 0, 0);
      } else if (equals < 0 || wildcard || (comma >= 0 && comma < equals)) {
        SetError(ErrorSyntax30, 0, 0);
      } else {
        CopyFiles(text + colon + 1, equals - colon - 1, text + equals + 1, length - equals - 1);
      }
      break;
    case 'I':
      InitializeDisk();
      break;
    case 'M':
      MemoryCommand(text, length);
      break;
    case 'N': {
      if (colon < 0) {
        SetError(ErrorSyntax34, 0, 0);
        break;
      }
      // The ID follows the first comma after the name.
      int idComma = -1;
      for (int i = colon + 1; i < length; ++i) {
        if (text[i] == ',') {
          idComma = i;
          break;
        }
      }
      if (idComma < 0) {
        NewDisk(text + colon + 1, length - colon - 1, nullptr, 0);
      } else {
        NewDisk(text + colon + 1, idComma - colon - 1, text + idComma + 1, length - idComma - 1);
      }
      break;
    }
    case 'P':
      PositionRecord(text + 1, length - 1);
      break;
    case 'R':
      if (colon < 0) {
        SetError(ErrorSyntax34, 0, 0);
      } else if (comma >= 0 || equals < 0 || wildcard) {
        SetError(ErrorSyntax30, 0, 0);
      } else {
        RenameFile(text + colon + 1, equals - colon - 1, text + equals + 1, length - equals - 1);
      }
      break;
    case 'S':
      if (colon < 0) {
        SetError(ErrorSyntax34, 0, 0);
      } else {
        ScratchFiles(text + colon + 1, length - colon - 1);
      }
      break;
    case 'U':
      UserCommand(text, length, colon);
      break;
    case 'V':
      ValidateDisk();
      break;
    default:
      SetError(ErrorSyntax31, 0, 0);
      break;
  }
}

// The letter after the first dash selects the command, so "B-R" and "BLOCK-READ" both work.
// Without a colon the parameters start at index 3, after the short form; a shorter text gives a
// negative length, which the parser treats as empty.
void EmulatedDrive::BlockCommand(const uint8_t* text, int length, int colon, int dash) {
  if (dash < 0) {
    SetError(ErrorSyntax31, 0, 0);
    return;
  }
  const int start = colon >= 0 ? colon + 1 : 3;
  int p[4];
  ParseBlockParameters(text + start, length - start, p);
  const uint8_t sub = dash + 1 < length ? text[dash + 1] : 0;
  switch (sub) {
    // Allocate and free take drive, track, sector, while read, write and execute have a channel in
    // front. "B-R:2,0,18,1" therefore reads track 18, sector 1 on channel 2, and the drive number
    // is ignored.
    case 'A': BlockAllocate(p[1], p[2]); break;
    case 'E': BlockExecute(p[0], p[2], p[3]); break;
    case 'F': BlockFree(p[1], p[2]); break;
    case 'P': BufferPointer(p[0], p[1]); break;
    case 'R': BlockRead(p[0], p[2], p[3], false); break;
    case 'W': BlockWrite(p[0], p[2], p[3], false); break;
    default: SetError(ErrorSyntax31, 0, 0); break;
  }
}

void EmulatedDrive::UserCommand(const uint8_t* text, int length, int colon) {
  const uint8_t second = length > 1 ? text[1] : 0;
  // "U0" is accepted without action and keeps the OK reply; past this test its low nibble of 0
  // would end in the default case.
  if (second == '0') return;
  const int start = colon >= 0 ? colon + 1 : 2;
  int p[4];
  // Only the low nibble counts, so digits and letters are equivalent: "1" ($31) and "A" ($41) both
  // give case 0, "9" and "I" case 8, ":" and "J" case 9.
  switch ((second & 0x0F) - 1) {
    case 0:
      ParseBlockParameters(text + start, length - start, p);
      BlockRead(p[0], p[2], p[3], true);
      break;
    case 1:
      ParseBlockParameters(text + start, length - start, p);
      BlockWrite(p[0], p[2], p[3], true);
      break;
    case 8: {
      const uint8_t third = length > 2 ? text[2] : 0;
      // "UI+" and "UI-" leave the drive as it is; only the plain form resets it.
      if (third != '+' && third != '-') Reset();
      break;
    }
    case 9:
      Reset();
      break;
    default:
      SetError(ErrorUnimplemented, 0, 0);
      break;
  }
}

void EmulatedDrive::MemoryCommand(const uint8_t* text, int length) {
  // Bytes past the end of the command count as 0.
  auto at = [&](int i) -> uint8_t { return i < length ? text[i] : 0; };
  if (at(1) != '-') {
    SetError(ErrorSyntax31, 0, 0);
    return;
  }
  // The address is binary, low byte first: $00 $03 means $0300.
  const uint16_t address = static_cast<uint16_t>(at(3) | (at(4) << 8));
  const int count = at(5);
  switch (at(2)) {
    case 'R':
      // A read without a count byte asks for one byte, whereas an explicit count of 0 is passed on
      // as 0.
      MemoryRead(address, length <= 5 ? 1 : count);
      break;
    case 'W':
      // Data starts at index 6. The count is what the sender claims and the last argument what
      // really arrived, so both are passed; a short command gets a pointer to its end and 0 bytes.
      MemoryWrite(address, count, text + (length > 6 ? 6 : length), length > 6 ? length - 6 : 0);
      break;
    case 'E':
      MemoryExecute(address);
      break;
    default:
      SetError(ErrorSyntax31, 0, 0);
      break;
  }
}

void EmulatedDrive::ParseBlockParameters(const uint8_t* text, int length, int parameters[4]) {
  for (int n = 0; n < 4; ++n) parameters[n] = 0;
  int i = 0;
  for (int n = 0; n < 4; ++n) {
    while (i < length && IsSeparator(text[i])) ++i;
    // The first missing number ends the parse, and the rest keep the 0 set above.
    if (i >= length || !IsDigit(text[i])) return;
    int value = 0;
    while (i < length && IsDigit(text[i])) {
      // The low nibble is the digit's value, so "1:" gives 1 * 10 + 10 = 20.
      value = value * 10 + (text[i] & 0x0F);
      if (value > kParameterCeiling) value = kParameterCeiling;
      ++i;
    }
    parameters[n] = value;
    // A number must be followed by a separator for the next to count: "2X5" gives 2, 0, 0, 0.
    if (i >= length || !IsSeparator(text[i])) return;
  }
}

// Drops everything up to the first colon, takes the name up to the next comma, then reads the
// options. Fields that no option names keep the caller's presets.
void EmulatedDrive::ParseFileName(const uint8_t* name, int length, ParsedFileName& parsed) {
  int i = 0;
  for (int k = 0; k < length; ++k) {
    if (name[k] == ':') {
      i = k + 1;
      break;
    }
  }
  int n = 0;
  for (; i < length && name[i] != ','; ++i) {
    // Bytes beyond 256 are skipped but still scanned, so the options after an overlong name are
    // found and the closing zero fits.
    if (n < 256) parsed.name[n++] = name[i];
  }
  while (n > 0 && parsed.name[n - 1] == 0x0D) --n;
  parsed.name[n] = 0;
  parsed.length = n;

  while (i < length) {
    ++i;  // the comma
    // Only an option's first letter matters, so "S" and "SEQ" are the same.
    const uint8_t first = i < length ? name[i] : 0;
    while (i < length && name[i] != ',') ++i;
    switch (first) {
      case 'A': parsed.mode = ModeAppend; break;
      case 'D': parsed.type = FileDel; break;
      case 'L':
        parsed.type = FileRel;
        // The scan has stopped on the next comma, and the raw byte behind it is the length: "L,"
        // followed by $40 gives 64. It is 0 when the text ends first.
        parsed.recordLength = i + 1 < length ? name[i + 1] : 0;
        break;
      case 'M': parsed.mode = ModeModify; break;
      case 'P': parsed.type = FilePrg; break;
      case 'R': parsed.mode = ModeRead; break;
      case 'S': parsed.type = FileSeq; break;
      case 'U': parsed.type = FileUsr; break;
      case 'W': parsed.mode = ModeWrite; break;
      default: break;
    }
  }
}

// An empty pattern matches only an empty name. A star accepts whatever follows, and pattern bytes
// after the 16th are ignored.
bool EmulatedDrive::MatchPattern(const uint8_t* pattern, int length, const uint8_t* name) {
  if (length <= 0) return name[0] == 0xA0;
  const int compared = length < 16 ? length : 16;
  for (int i = 0; i < compared; ++i) {
    if (pattern[i] == '*') return true;
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  // Without a star the name must end where the pattern does: "AB" does not match "ABC", as the
  // byte at index 2 is not padding.
  return compared == 16 || name[compared] == 0xA0;
}

}  // namespace kolvo
