#pragma once

namespace kolvo {

// Index into the drive's message table; the reply of channel 15 is the
// message text followed by ",track,sector" and a carriage return.
enum DosError : int {
  ErrorOk = 0,               // 00, OK
  ErrorFilesScratched = 1,   // 01, FILES SCRATCHED
  ErrorUnimplemented = 2,    // 03, UNIMPLEMENTED
  ErrorRead20 = 3,           // 20, READ ERROR
  ErrorRead21 = 4,
  ErrorRead22 = 5,
  ErrorRead23 = 6,
  ErrorRead24 = 7,
  ErrorWrite25 = 8,          // 25, WRITE ERROR
  ErrorWriteProtect = 9,     // 26, WRITE PROTECT ON
  ErrorRead27 = 10,
  ErrorWrite28 = 11,
  ErrorDiskIdMismatch = 12,  // 29
  ErrorSyntax30 = 13,        // malformed rename or copy
  ErrorSyntax31 = 14,        // unrecognised command
  ErrorSyntax32 = 15,        // command too long
  ErrorSyntax33 = 16,        // wildcard in a name to be written
  ErrorSyntax34 = 17,        // N, R or S without a colon
  ErrorWriteFileOpen = 18,   // 60
  ErrorFileNotOpen = 19,     // 61
  ErrorFileNotFound = 20,    // 62
  ErrorFileExists = 21,      // 63
  ErrorFileTypeMismatch = 22,  // 64
  ErrorNoBlock = 23,         // 65
  ErrorIllegalTrackSector = 24,  // 66
  ErrorNoChannel = 25,       // 70
  ErrorDirError = 26,        // 71
  ErrorDiskFull = 27,        // 72
  ErrorDosVersion = 28,      // 73, the power-on message
  ErrorDriveNotReady = 29,   // 74
  DosErrorCount = 30,
};

}  // namespace kolvo
