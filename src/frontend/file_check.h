#pragma once

#include <string>

#include "frontend/browser.h"

namespace kolvo {

// Why a user's file cannot be used as asked, in words for the user, or ""
// when it can. Each looks at the file only (its kind, size and header);
// none changes it.

// A file for a drive: a D64 or X64 disk image, or a T64, LYNX or P00 archive.
std::string DriveFileProblem(const std::string& path);
// A file to start as the browser does, of the kind its name gives.
std::string StartFileProblem(const std::string& path, EntryKind kind);
// A file to be written at the end of a run: its folder must exist and take
// new files, and the name must not be a folder.
std::string OutputFileProblem(const std::string& path);

}  // namespace kolvo
