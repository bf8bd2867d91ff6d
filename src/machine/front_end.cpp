/*
 * Supplies the default front end, whose per-frame hooks do nothing, and the filling of the typing
 * queue.
 */
#include "machine/front_end.h"

#include <cstring>

#include "settings/settings.h"

namespace kolvo {

void TypeQueue::TypeString(const std::string& text) {
  // Text beyond 256 characters is cut off, and anything still waiting is replaced.
  length_ = text.size() < kCapacity ? text.size() : kCapacity;
  std::memcpy(text_.data(), text.data(), length_);
  position_ = 0;
}

FrontEnd::FrontEnd(Machine& owner)
    : machine(owner),
      frameBuffer(std::make_unique<uint8_t[]>(kFrameBufferWidth * kFrameBufferRows)),
      frameBufferAddress(frameBuffer.get()) {}

// frameBuffer stays null here, so this object does not free the shared buffer.
FrontEnd::FrontEnd(Machine& owner, uint8_t* sharedFrameBuffer)
    : machine(owner), frameBufferAddress(sharedFrameBuffer) {}

FrontEnd::~FrontEnd() = default;

void FrontEnd::KeyboardPoll(Cia1&) {}
void FrontEnd::DrawFrame(bool) {}
void FrontEnd::ApplySettings(const Settings&) {}

void FrontEnd::InitColors(uint8_t* colorMap) {
  for (int i = 0; i < 256; ++i) colorMap[i] = static_cast<uint8_t>(i & 0x0F);
}

}  // namespace kolvo
