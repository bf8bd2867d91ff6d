#pragma once

#include <string>

namespace kolvo {

// Judges a file for a drive slot as the drive will: false, with the reason
// in `problem`, for a file the drive would refuse, so that the user is told
// now rather than meeting an absent device later.
bool CheckDriveFile(const std::string& path, std::string& problem);

}  // namespace kolvo
