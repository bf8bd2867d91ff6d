#pragma once
// The KERNAL's serial-bus routines handed to the DOS-level drives. With the
// processor-level drive off, each routine's first two bytes become the
// reserved opcode $F2 and a trap number; the processor runs the trap in the
// cycle after the opcode fetch, as if the routine had run.

#include <cstdint>

namespace kolvo {

class MainCpu;

// Trap numbers, as they follow the $F2 in the patched KERNAL.
enum class KernalTrap : uint8_t {
  SendData = 0,       // LISTEN/TALK data byte out ($ED40)
  SendCommand,        // byte under ATN ($ED23)
  SendSecondary,      // secondary address ($ED36)
  ReceiveData,        // data byte in ($EE13)
  AssertAtn,          // ($EDEF)
  ReleaseAtn,         // ($EDBE)
  TurnAround,         // talker turnaround ($EDCC)
  ReleaseLines,       // ($EE03)
  ReceiveRestOfFile,  // LOAD's byte loop ($F4F3): a whole file in one step
};

struct KernalTrapPatch {
  KernalTrap trap;
  uint16_t address;
  // The two KERNAL bytes the patch replaces (the processor-level drive
  // needs them back).
  uint8_t original[2];
};

inline constexpr KernalTrapPatch kKernalTrapPatches[] = {
    {KernalTrap::SendData, 0xED40, {0x78, 0x20}},
    {KernalTrap::SendCommand, 0xED23, {0x78, 0x20}},
    {KernalTrap::SendSecondary, 0xED36, {0x78, 0x20}},
    {KernalTrap::ReceiveData, 0xEE13, {0x78, 0xA9}},
    {KernalTrap::AssertAtn, 0xEDEF, {0x78, 0x20}},
    {KernalTrap::ReleaseAtn, 0xEDBE, {0xAD, 0x00}},
    {KernalTrap::TurnAround, 0xEDCC, {0x78, 0x20}},
    {KernalTrap::ReleaseLines, 0xEE03, {0x20, 0xBE}},
    {KernalTrap::ReceiveRestOfFile, 0xF4F3, {0xA9, 0xFD}},
};

// The reserved opcode every trap starts with.
inline constexpr uint8_t kTrapOpcode = 0xF2;

// Runs the trap whose number is at the processor's pc (just past the $F2).
// Returns false for a number that names no trap; the processor treats
// that as an illegal opcode.
bool ExecuteKernalTrap(MainCpu& cpu);

}  // namespace kolvo
