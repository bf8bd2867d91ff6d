#pragma once

#include <string>
#include <vector>

namespace kolvo {

class Machine;

// The 25 lines of the text screen the video chip shows, screen codes of the
// current video matrix turned into ASCII (reversed characters read as their
// plain form, graphics as '.'). Looking has no side effects.
std::vector<std::string> ScreenText(const Machine& machine);

// The BASIC prompt is on the screen and the cursor waits below it.
bool ReadyPromptShown(const Machine& machine);

// The KERNAL's screen editor waits for a key (the processor is in its loop
// that watches the keyboard buffer): what is typed now is read, not lost.
bool KernalWaitsForInput(const Machine& machine);

}  // namespace kolvo
