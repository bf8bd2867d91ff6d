#pragma once
// Serial-bus traffic for the drive fuzzers: the input's bytes after the
// file become opens, closes, reads, writes, commands, resets, raw bus calls
// and a medium taken out and put back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drives/emulated_drive.h"
#include "drives/serial_bus.h"
#include "settings/settings.h"

namespace fuzz {

using kolvo::SerialBus;
using kolvo::Settings;
using Bytes = std::vector<uint8_t>;

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return position_ >= size_; }
  uint8_t Next() { return position_ < size_ ? data_[position_++] : 0; }
  Bytes Take(size_t count) {
    Bytes out;
    while (count-- > 0 && !Empty()) out.push_back(Next());
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

inline void Talk(SerialBus& bus, int channel, size_t limit) {
  bus.SendCommand(0x48);
  bus.SendSecondary(static_cast<uint8_t>(0x60 | channel));
  uint8_t status = kolvo::StatusOk;
  for (size_t i = 0; i < limit && status == kolvo::StatusOk; ++i) {
    uint8_t byte = 0;
    status = bus.ReceiveData(byte);
  }
  bus.SendCommand(0x5F);
}

inline void Listen(SerialBus& bus, uint8_t secondary, const Bytes& data, int repeat) {
  bus.SendCommand(0x28);
  bus.SendSecondary(secondary);
  for (int r = 0; r < repeat; ++r) {
    for (size_t i = 0; i < data.size(); ++i) {
      bus.SendData(data[i], r + 1 == repeat && i + 1 == data.size());
    }
  }
  bus.SendCommand(0x3F);
}

// Called after a whole command (none collected before it) ran on device 8.
using CommandCheck = void (*)(SerialBus& bus, const Bytes& command);

// `mediumPath` is what the slot of device 8 holds when the medium is in.
inline void RunOperations(SerialBus& bus, Input& input, const std::string& mediumPath,
                          CommandCheck afterCommand = nullptr) {
  int steps = 0;
  while (!input.Empty() && ++steps < 400) {
    switch (input.Next() % 12) {
      case 0: {  // OPEN
        const int channel = input.Next() & 15;
        const Bytes name = input.Take(input.Next() % 32);
        if (!name.empty()) Listen(bus, static_cast<uint8_t>(0xF0 | channel), name, 1);
        break;
      }
      case 1:  // CLOSE
        Listen(bus, static_cast<uint8_t>(0xE0 | (input.Next() & 15)), {}, 1);
        break;
      case 2: {  // read a channel
        const int channel = input.Next() & 15;
        Talk(bus, channel, (input.Next() + 1u) * 256u);
        break;
      }
      case 3: {  // write a channel
        const int channel = input.Next() & 15;
        const Bytes data = input.Take(input.Next());
        Listen(bus, static_cast<uint8_t>(0x60 | channel), data, (input.Next() & 15) + 1);
        break;
      }
      case 4: {  // a command on channel 15
        const Bytes command = input.Take(input.Next() % 72);
        const kolvo::EmulatedDrive* drive = bus.drives[0].get();
        const bool whole = drive != nullptr && drive->ready && drive->commandLength == 0;
        Listen(bus, 0x6F, command, 1);
        if (afterCommand != nullptr && whole && bus.drives[0].get() == drive) afterCommand(bus, command);
        break;
      }
      case 5:  // the reply
        Talk(bus, 15, 300);
        break;
      case 6:
        bus.Reset();
        break;
      case 7:
        bus.SendCommand(input.Next());
        break;
      case 8:
        bus.SendSecondary(input.Next());
        break;
      case 9: {
        const uint8_t byte = input.Next();
        bus.SendData(byte, input.Next() & 1);
        break;
      }
      case 10: {
        const int count = input.Next() % 16 + 1;
        for (int i = 0; i < count; ++i) {
          uint8_t byte = 0;
          bus.ReceiveData(byte);
        }
        break;
      }
      default: {  // take the disk out or put it back, possibly mid-transfer
        Settings next = kolvo::CurrentSettings;
        Settings::SetPath(next.DrivePath8, next.DrivePath8[0] ? std::string() : mediumPath);
        bus.ApplySettings(next);
        kolvo::CurrentSettings = next;
        break;
      }
    }
  }
}

}  // namespace fuzz
