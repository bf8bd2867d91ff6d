#pragma once

#include <cstdarg>

namespace kolvo {

// The machine's debug lines ("ssof1 ..." at construction and the like). They
// go to stderr only when KOLVO_DIAGNOSTICS is set, so that a normal run
// prints nothing it was not asked for.
[[gnu::format(printf, 1, 2)]] void Diagnostic(const char* format, ...);

}  // namespace kolvo
