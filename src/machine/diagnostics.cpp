/*
 * Prints printf-style debug lines on request.
 */
#include "machine/diagnostics.h"

#include <cstdio>
#include <cstdlib>

namespace kolvo {

void Diagnostic(const char* format, ...) {
  // Looked up once, at the first call; the answer then holds for the whole run.
  static const bool enabled = std::getenv("KOLVO_DIAGNOSTICS") != nullptr;
  if (!enabled) return;
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
}

}  // namespace kolvo
