#include "cpu/kernal_traps.h"

#include "cpu/main_cpu.h"
#include "drives/serial_bus.h"
#include "machine/board.h"

namespace kolvo {

namespace {

// KERNAL zero page: status, LOAD/VERIFY flag, serial output byte, end-of-data
// flag (bit 7), LOAD's store pointer.
constexpr uint16_t kStatus = 0x90;
constexpr uint16_t kVerifyFlag = 0x93;
constexpr uint16_t kSerialOutput = 0x95;
constexpr uint16_t kEndOfData = 0xA3;
constexpr uint16_t kLoadPointer = 0xAE;

// The common return of the serial routines.
constexpr uint16_t kSerialReturn = 0xEDAC;

// The byte loop of the KERNAL's LOAD ($F4F3-$F526) in one step, so that a
// program loads in a moment rather than at the hundred cycles per byte the
// loop itself costs: each byte is stored at ($AE) (or, for VERIFY, compared
// with it) through the bus as the loop's own STA would, the pointer
// advanced, the status merged, until the end of the file.
void ReceiveRestOfFile(MainCpu& cpu, SerialBus& bus) {
  uint8_t* ram = cpu.ram;
  // At most 64 KB per step, so that even an endless stream leaves the
  // machine running between steps.
  for (uint32_t count = 0; count < 0x10000; ++count) {
    ram[kStatus] &= 0xFD;
    uint8_t value = 0;
    ram[kStatus] |= bus.ReceiveData(value);
    if (ram[kStatus] & 0x02) {
      // Nothing came: the KERNAL's own loop waits, testing the STOP key.
      cpu.pc = 0xF4F9;
      return;
    }
    const uint16_t address = static_cast<uint16_t>(ram[kLoadPointer] | ram[kLoadPointer + 1] << 8);
    if (ram[kVerifyFlag] == 0) {
      cpu.machine.BusWrite(address, value);
    } else if (cpu.machine.BusRead(address) != value) {
      ram[kStatus] |= 0x10;  // VERIFY error
    }
    if (++ram[kLoadPointer] == 0) ++ram[kLoadPointer + 1];
    if (ram[kStatus] & 0x40) {
      cpu.pc = 0xF528;  // end of file: UNTALK and close, as the loop ends
      return;
    }
  }
  cpu.pc = 0xF4F3;
}

}  // namespace

bool ExecuteKernalTrap(MainCpu& cpu) {
  SerialBus& bus = *cpu.serialBus;
  uint8_t* ram = cpu.ram;
  const auto trap = static_cast<KernalTrap>(cpu.machine.BusRead(cpu.pc));
  uint8_t status = 0;
  switch (trap) {
    case KernalTrap::SendData: status = bus.SendData(ram[kSerialOutput], ram[kEndOfData] & 0x80); break;
    case KernalTrap::SendCommand: status = bus.SendCommand(ram[kSerialOutput]); break;
    case KernalTrap::SendSecondary: status = bus.SendSecondary(ram[kSerialOutput]); break;
    case KernalTrap::ReceiveData:
      status = bus.ReceiveData(cpu.a);
      cpu.nResult = cpu.zResult = cpu.a;
      break;
    case KernalTrap::AssertAtn:
      bus.AssertAtn();
      cpu.pc = 0xEDFB;
      return true;
    case KernalTrap::ReleaseAtn:
      bus.ReleaseAtn();
      cpu.pc = kSerialReturn;
      return true;
    case KernalTrap::TurnAround:
      bus.TurnAround();
      cpu.pc = kSerialReturn;
      return true;
    case KernalTrap::ReleaseLines:
      bus.ReleaseLines();
      cpu.pc = kSerialReturn;
      return true;
    case KernalTrap::ReceiveRestOfFile:
      ReceiveRestOfFile(cpu, bus);
      return true;
    default:
      return false;
  }
  ram[kStatus] |= status;
  cpu.cFlag = false;
  cpu.pc = kSerialReturn;
  return true;
}

}  // namespace kolvo
