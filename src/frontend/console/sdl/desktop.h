#pragma once

#include <string>
#include <vector>

namespace kolvo {

// The desktop program: parses the command line, opens the window and runs
// the machine until the window is closed. Returns the exit status.
int RunDesktop(const std::vector<std::string>& arguments);

}  // namespace kolvo
