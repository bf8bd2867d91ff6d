#pragma once

#include <cstdint>

#include "cpu/cpu_core_tables.h"

namespace kolvo {

// The cycle-exact 6502-family instruction core shared by the C64's 6510 and
// the 1541's 6502. Each EmulateCycle is one bus cycle of the real chip,
// dummy reads and writes included.
//
// The core is generic over its bus at compile time (CRTP): `Bus` derives from
// CpuCore<Bus> and provides, all inline and non-virtual,
//
//   uint8_t Read(uint16_t address);            one read cycle
//   void Write(uint16_t address, uint8_t v);   one write cycle
//   void DummyRead(uint16_t address);          a read whose value is unused
//   bool ReadStalled() const;                  read cycles wait (6510 BA low)
//   bool AnyRequest();                         any reset/NMI/IRQ flag set
//   bool IrqAsserted() const;                  any IRQ flag set
//   uint32_t CycleCount() const;               the machine's cycleCounter
//   bool BranchOverflow() const;               the V seen by BVC/BVS
//   void PerformReset();                       reset at an instruction boundary
//   void ExecuteTrap();                        reserved opcode $F2
//   void IllegalOpcode();                      one of the JAM opcodes
//   static constexpr bool kHasNmi;             6510: true; 1541: false
//
// ExecuteTrap and IllegalOpcode run in the cycle after the opcode fetch (pc
// already past the opcode) and leave `step` at 0. PerformReset clears the
// reset request and leaves `step` at 0.
template <class Bus>
class CpuCore {
 public:
  // Programmer-visible registers. N and Z are kept as the bytes that last
  // set them; P is assembled only when pushed or saved.
  uint8_t a = 0;
  uint8_t x = 0;
  uint8_t y = 0;
  uint8_t sp = 0xFF;
  uint16_t pc = 0;
  uint8_t nResult = 0;
  uint8_t zResult = 0;
  bool vFlag = false;
  bool dFlag = false;
  bool iFlag = true;
  bool cFlag = false;
  // CLI, SEI and PLP change I only after the next interrupt poll: the chip
  // samples its interrupt input before their last cycle. Until the next
  // opcode fetch the poll sees polledIFlag instead of iFlag.
  bool iFlagDelayed = false;
  bool polledIFlag = true;

  // Micro-state. step 0 is the instruction boundary.
  uint8_t step = 0;
  uint8_t opcode = 0;
  uint16_t effectiveAddress = 0;
  uint16_t auxAddress = 0;
  uint8_t rmwData = 0;
  // The read before a SHA/SHX/SHY/TAS write (or ANE's operand) waited for
  // the bus.
  bool stalledBeforeWrite = false;

  // Interrupt inputs shared by both processors.
  bool resetRequest = false;
  bool nmiRequest = false;
  uint32_t irqFirstCycle = 0;
  uint32_t nmiFirstCycle = 0;

  void EmulateCycle() { Cycle(); }
  // The same cycle, always inlined: for a bus's own tight loop.
  [[gnu::always_inline]] void Cycle();

  bool AtInstructionBoundary() const { return step == 0; }

  // P as pushed (breakFlag sets bit 4) and as pulled.
  uint8_t GetP(bool breakFlag) const;
  void SetP(uint8_t value);

  void AddWithCarry(uint8_t operand);
  void SubtractWithCarry(uint8_t operand);

 private:
  Bus& bus() { return static_cast<Bus&>(*this); }
  uint16_t StackAddress() const { return static_cast<uint16_t>(0x0100 | sp); }
  void SetNZ(uint8_t value) { nResult = zResult = value; }
  void Compare(uint8_t reg, uint8_t operand);
  void Branch(bool taken);
  void DelayIFlagChange();
  // The first waiting attempt of CLI's or SEI's last cycle.
  [[gnu::noinline]] void StallIFlagChange(bool value);
  void StoreAndHighPlusOne(uint8_t value);
  // Interrupt logic at an instruction boundary; true when it used the cycle.
  bool StartInterrupt();
};

}  // namespace kolvo

#include "cpu/cpu_core_impl.h"  // IWYU pragma: export
