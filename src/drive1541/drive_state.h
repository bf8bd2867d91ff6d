/*
 * Carries the drive's state between the running emulation and a snapshot as plain values. Each
 * record has a Serialize that hands its fields to a walker in one fixed order, with pads where the
 * layout needs them, and kSize gives the resulting length. The walk order is therefore the format:
 * moving, adding or resizing a field changes every offset after it.
 */
#pragma once
// The processor-level drive's snapshot records.

#include <cstddef>
#include <cstdint>

namespace kolvo {

// The drive processor with its two VIAs.
struct DriveCpuState {
  // The processor's fields take 14 bytes, via1 17 and via2 17, and the two pads make 50.
  static constexpr size_t kSize = 50;

  struct Via {
    uint8_t portAOutput = 0;
    uint8_t portADirection = 0;
    uint8_t portBOutput = 0;
    uint8_t portBDirection = 0;
    uint16_t timer1Counter = 0;
    uint16_t timer1Latch = 0;
    uint16_t timer2Counter = 0;
    uint16_t timer2Latch = 0;
    uint8_t shiftRegister = 0;
    uint8_t acr = 0;
    uint8_t pcr = 0;
    uint8_t ifr = 0;
    uint8_t ier = 0;

    bool operator==(const Via&) const = default;
  };

  uint8_t a = 0;
  uint8_t x = 0;
  uint8_t y = 0;
  uint8_t p = 0;  // bit 5 set, B clear when taken from the processor
  uint16_t pc = 0;
  uint16_t stackAddress = 0;
  bool irqRequest[3] = {};  // 1: VIA 2 timer 1
  bool resetRequest = false;
  bool atInstructionBoundary = false;
  bool idle = false;
  Via via1;
  Via via2;

  bool operator==(const DriveCpuState&) const = default;

  template <class Walk>
  constexpr void Serialize(Walk& walk) {
    walk(a);
    walk(x);
    walk(y);
    walk(p);
    walk(pc);
    walk(stackAddress);
    walk(irqRequest);
    walk(resetRequest);
    walk(atInstructionBoundary);
    walk(idle);
    WalkPorts(walk, via1);
    WalkTimers(walk, via1);
    WalkPorts(walk, via2);
    // VIA 2's ports end at offset 35, so this byte puts its 16-bit counters at the even offset 36;
    // VIA 1's already start at 18.
    walk.Pad(1);
    WalkTimers(walk, via2);
    walk.Pad(1);
  }

 private:
  // Ports and timers are walked separately because VIA 2 needs a pad between them.
  template <class Walk, class ViaRecord>
  static constexpr void WalkPorts(Walk& walk, ViaRecord& via) {
    walk(via.portAOutput);
    walk(via.portADirection);
    walk(via.portBOutput);
    walk(via.portBDirection);
  }
  template <class Walk, class ViaRecord>
  static constexpr void WalkTimers(Walk& walk, ViaRecord& via) {
    walk(via.timer1Counter);
    walk(via.timer1Latch);
    walk(via.timer2Counter);
    walk(via.timer2Latch);
    walk(via.shiftRegister);
    walk(via.acr);
    walk(via.pcr);
    walk(via.ifr);
    walk(via.ier);
  }
};

// The disk under the head.
struct GcrSurfaceState {
  static constexpr size_t kSize = 12;

  int32_t halfTrack = 0;
  // Offset of the next GCR byte from the start of the whole GCR buffer.
  int32_t headOffset = 0;
  bool writeProtected = false;
  bool diskChanged = false;

  bool operator==(const GcrSurfaceState&) const = default;

  template <class Walk>
  constexpr void Serialize(Walk& walk) {
    walk(halfTrack);
    walk(headOffset);
    walk(writeProtected);
    walk(diskChanged);
    // Two flags after two 32-bit values end at 10; the pad fills the record to 12.
    walk.Pad(2);
  }
};

}  // namespace kolvo
