#pragma once

namespace kolvo {

struct Settings;

// The GCR-encoded disk under the 1541's head. Stand-in until the
// processor-level drive lands.
class GcrSurface {
 public:
  void ApplySettings(const Settings&) {}
};

}  // namespace kolvo
