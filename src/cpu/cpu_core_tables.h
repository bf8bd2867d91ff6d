#pragma once
// Micro-steps of the instruction core and the two opcode tables that route
// an instruction through them. Shared by every processor built on the core.

#include <array>
#include <cstdint>

namespace kolvo {
namespace cpu_steps {

// One value per bus cycle kind. Steps of one sequence are consecutive, so a
// sequence advances with ++step; the last step of an addressing sequence
// continues at OperationStepTable[opcode].
enum MicroStep : uint8_t {
  kFetch = 0,  // instruction boundary: interrupt check and opcode fetch

  // Addressing sequences.
  kZp,
  kZpX1, kZpX2,
  kZpY1, kZpY2,
  kAbs1, kAbs2,
  kAbsX1, kAbsX2,
  kAbsY1, kAbsY2,
  kAbsXW1, kAbsXW2,
  kAbsYW1, kAbsYW2,
  kIndX1, kIndX2, kIndX3, kIndX4,
  kIndY1, kIndY2, kIndY3,
  kIndYW1, kIndYW2, kIndYW3,
  kIndexCarry,  // dummy read before the carry into the high byte

  // Read operations. An immediate form falls through into the one after it.
  kLdaImm, kLda,
  kLdxImm, kLdx,
  kLdyImm, kLdy,
  kOraImm, kOra,
  kAndImm, kAnd,
  kEorImm, kEor,
  kAdcImm, kAdc,
  kSbcImm, kSbc,
  kCmpImm, kCmp,
  kCpxImm, kCpx,
  kCpyImm, kCpy,
  kNopImm, kNopRead,
  kLax, kBit, kLas,
  kAncImm, kAsrImm, kArrImm, kAneImm, kLxaImm, kSbxImm,

  // Write operations.
  kSta, kStx, kSty, kSax, kSha, kShx, kShy, kTas,

  // Read-modify-write tails: read, dummy write, final write.
  kAsl1, kAsl2, kAsl3,
  kLsr1, kLsr2, kLsr3,
  kRol1, kRol2, kRol3,
  kRor1, kRor2, kRor3,
  kInc1, kInc2, kInc3,
  kDec1, kDec2, kDec3,
  kSlo1, kSlo2, kSlo3,
  kRla1, kRla2, kRla3,
  kSre1, kSre2, kSre3,
  kRra1, kRra2, kRra3,
  kDcp1, kDcp2, kDcp3,
  kIsb1, kIsb2, kIsb3,

  // Implied and accumulator operations (second cycle).
  kAslA, kLsrA, kRolA, kRorA,
  kInx, kIny, kDex, kDey,
  kTax, kTay, kTxa, kTya, kTsx, kTxs,
  kClc, kSec, kCli, kSei, kCld, kSed, kClv,
  kNop,

  // Branches: the offset fetch per condition, then the shared taken cycles.
  kBpl, kBmi, kBvc, kBvs, kBcc, kBcs, kBne, kBeq,
  kBranchTaken, kBranchCarry,

  // Stack, jump and interrupt sequences.
  kPha1, kPha2,
  kPhp1, kPhp2,
  kPla1, kPla2, kPla3,
  kPlp1, kPlp2, kPlp3,
  kJsr1, kJsr2, kJsr3, kJsr4, kJsr5,
  kRts1, kRts2, kRts3, kRts4, kRts5,
  kRti1, kRti2, kRti3, kRti4, kRti5,
  kJmpAbs1, kJmpAbs2,
  kJmpInd1, kJmpInd2,
  kBrk2, kBrk3, kBrk4, kBrk5, kBrk6, kBrk7,
  kInterrupt1, kInterrupt2, kInterrupt3, kInterrupt4, kInterrupt5, kInterrupt6, kInterrupt7,

  // Handed to the owning processor in the cycle after the fetch.
  kJam, kTrap,

  kStepCount
};

static_assert(kStepCount <= 256, "step is eight bits wide");

enum AddressingMode : uint8_t {
  Imp,    // implied, accumulator and the special sequences: no addressing
  Imm,    // immediate: the operation fetches its own operand
  Zp, ZpX, ZpY,
  Abs, AbsX, AbsY,
  AbsXW, AbsYW,  // indexed with the fixed extra cycle (writes, RMW)
  IndX, IndY,
  IndYW,
};

struct OpcodeEntry {
  AddressingMode mode;
  MicroStep operation;
};

// The opcode map: row = high nybble, column = low nybble.
inline constexpr OpcodeEntry kOpcodeMap[256] = {
    // 0x
    {Imp, kBrk2}, {IndX, kOra}, {Imp, kJam}, {IndX, kSlo1}, {Zp, kNopRead}, {Zp, kOra}, {Zp, kAsl1}, {Zp, kSlo1},
    {Imp, kPhp1}, {Imm, kOraImm}, {Imp, kAslA}, {Imm, kAncImm}, {Abs, kNopRead}, {Abs, kOra}, {Abs, kAsl1}, {Abs, kSlo1},
    // 1x
    {Imp, kBpl}, {IndY, kOra}, {Imp, kJam}, {IndYW, kSlo1}, {ZpX, kNopRead}, {ZpX, kOra}, {ZpX, kAsl1}, {ZpX, kSlo1},
    {Imp, kClc}, {AbsY, kOra}, {Imp, kNop}, {AbsYW, kSlo1}, {AbsX, kNopRead}, {AbsX, kOra}, {AbsXW, kAsl1}, {AbsXW, kSlo1},
    // 2x
    {Imp, kJsr1}, {IndX, kAnd}, {Imp, kJam}, {IndX, kRla1}, {Zp, kBit}, {Zp, kAnd}, {Zp, kRol1}, {Zp, kRla1},
    {Imp, kPlp1}, {Imm, kAndImm}, {Imp, kRolA}, {Imm, kAncImm}, {Abs, kBit}, {Abs, kAnd}, {Abs, kRol1}, {Abs, kRla1},
    // 3x
    {Imp, kBmi}, {IndY, kAnd}, {Imp, kJam}, {IndYW, kRla1}, {ZpX, kNopRead}, {ZpX, kAnd}, {ZpX, kRol1}, {ZpX, kRla1},
    {Imp, kSec}, {AbsY, kAnd}, {Imp, kNop}, {AbsYW, kRla1}, {AbsX, kNopRead}, {AbsX, kAnd}, {AbsXW, kRol1}, {AbsXW, kRla1},
    // 4x
    {Imp, kRti1}, {IndX, kEor}, {Imp, kJam}, {IndX, kSre1}, {Zp, kNopRead}, {Zp, kEor}, {Zp, kLsr1}, {Zp, kSre1},
    {Imp, kPha1}, {Imm, kEorImm}, {Imp, kLsrA}, {Imm, kAsrImm}, {Imp, kJmpAbs1}, {Abs, kEor}, {Abs, kLsr1}, {Abs, kSre1},
    // 5x
    {Imp, kBvc}, {IndY, kEor}, {Imp, kJam}, {IndYW, kSre1}, {ZpX, kNopRead}, {ZpX, kEor}, {ZpX, kLsr1}, {ZpX, kSre1},
    {Imp, kCli}, {AbsY, kEor}, {Imp, kNop}, {AbsYW, kSre1}, {AbsX, kNopRead}, {AbsX, kEor}, {AbsXW, kLsr1}, {AbsXW, kSre1},
    // 6x
    {Imp, kRts1}, {IndX, kAdc}, {Imp, kJam}, {IndX, kRra1}, {Zp, kNopRead}, {Zp, kAdc}, {Zp, kRor1}, {Zp, kRra1},
    {Imp, kPla1}, {Imm, kAdcImm}, {Imp, kRorA}, {Imm, kArrImm}, {Abs, kJmpInd1}, {Abs, kAdc}, {Abs, kRor1}, {Abs, kRra1},
    // 7x
    {Imp, kBvs}, {IndY, kAdc}, {Imp, kJam}, {IndYW, kRra1}, {ZpX, kNopRead}, {ZpX, kAdc}, {ZpX, kRor1}, {ZpX, kRra1},
    {Imp, kSei}, {AbsY, kAdc}, {Imp, kNop}, {AbsYW, kRra1}, {AbsX, kNopRead}, {AbsX, kAdc}, {AbsXW, kRor1}, {AbsXW, kRra1},
    // 8x
    {Imm, kNopImm}, {IndX, kSta}, {Imm, kNopImm}, {IndX, kSax}, {Zp, kSty}, {Zp, kSta}, {Zp, kStx}, {Zp, kSax},
    {Imp, kDey}, {Imm, kNopImm}, {Imp, kTxa}, {Imm, kAneImm}, {Abs, kSty}, {Abs, kSta}, {Abs, kStx}, {Abs, kSax},
    // 9x
    {Imp, kBcc}, {IndYW, kSta}, {Imp, kJam}, {IndYW, kSha}, {ZpX, kSty}, {ZpX, kSta}, {ZpY, kStx}, {ZpY, kSax},
    {Imp, kTya}, {AbsYW, kSta}, {Imp, kTxs}, {AbsYW, kTas}, {AbsXW, kShy}, {AbsXW, kSta}, {AbsYW, kShx}, {AbsYW, kSha},
    // Ax
    {Imm, kLdyImm}, {IndX, kLda}, {Imm, kLdxImm}, {IndX, kLax}, {Zp, kLdy}, {Zp, kLda}, {Zp, kLdx}, {Zp, kLax},
    {Imp, kTay}, {Imm, kLdaImm}, {Imp, kTax}, {Imm, kLxaImm}, {Abs, kLdy}, {Abs, kLda}, {Abs, kLdx}, {Abs, kLax},
    // Bx
    {Imp, kBcs}, {IndY, kLda}, {Imp, kJam}, {IndY, kLax}, {ZpX, kLdy}, {ZpX, kLda}, {ZpY, kLdx}, {ZpY, kLax},
    {Imp, kClv}, {AbsY, kLda}, {Imp, kTsx}, {AbsY, kLas}, {AbsX, kLdy}, {AbsX, kLda}, {AbsY, kLdx}, {AbsY, kLax},
    // Cx
    {Imm, kCpyImm}, {IndX, kCmp}, {Imm, kNopImm}, {IndX, kDcp1}, {Zp, kCpy}, {Zp, kCmp}, {Zp, kDec1}, {Zp, kDcp1},
    {Imp, kIny}, {Imm, kCmpImm}, {Imp, kDex}, {Imm, kSbxImm}, {Abs, kCpy}, {Abs, kCmp}, {Abs, kDec1}, {Abs, kDcp1},
    // Dx
    {Imp, kBne}, {IndY, kCmp}, {Imp, kJam}, {IndYW, kDcp1}, {ZpX, kNopRead}, {ZpX, kCmp}, {ZpX, kDec1}, {ZpX, kDcp1},
    {Imp, kCld}, {AbsY, kCmp}, {Imp, kNop}, {AbsYW, kDcp1}, {AbsX, kNopRead}, {AbsX, kCmp}, {AbsXW, kDec1}, {AbsXW, kDcp1},
    // Ex
    {Imm, kCpxImm}, {IndX, kSbc}, {Imm, kNopImm}, {IndX, kIsb1}, {Zp, kCpx}, {Zp, kSbc}, {Zp, kInc1}, {Zp, kIsb1},
    {Imp, kInx}, {Imm, kSbcImm}, {Imp, kNop}, {Imm, kSbcImm}, {Abs, kCpx}, {Abs, kSbc}, {Abs, kInc1}, {Abs, kIsb1},
    // Fx
    {Imp, kBeq}, {IndY, kSbc}, {Imp, kTrap}, {IndYW, kIsb1}, {ZpX, kNopRead}, {ZpX, kSbc}, {ZpX, kInc1}, {ZpX, kIsb1},
    {Imp, kSed}, {AbsY, kSbc}, {Imp, kNop}, {AbsYW, kIsb1}, {AbsX, kNopRead}, {AbsX, kSbc}, {AbsXW, kInc1}, {AbsXW, kIsb1},
};

constexpr MicroStep FirstStepOf(AddressingMode mode, MicroStep operation) {
  switch (mode) {
    case Imp:
    case Imm: return operation;
    case Zp: return kZp;
    case ZpX: return kZpX1;
    case ZpY: return kZpY1;
    case Abs: return kAbs1;
    case AbsX: return kAbsX1;
    case AbsY: return kAbsY1;
    case AbsXW: return kAbsXW1;
    case AbsYW: return kAbsYW1;
    case IndX: return kIndX1;
    case IndY: return kIndY1;
    case IndYW: return kIndYW1;
  }
  return kJam;
}

constexpr std::array<uint8_t, 256> BuildFirstStepTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = FirstStepOf(kOpcodeMap[i].mode, kOpcodeMap[i].operation);
  return table;
}

constexpr std::array<uint8_t, 256> BuildOperationStepTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = kOpcodeMap[i].operation;
  return table;
}

}  // namespace cpu_steps

// Opcode -> micro-step after the opcode fetch.
inline constexpr std::array<uint8_t, 256> FirstStepTable = cpu_steps::BuildFirstStepTable();
// Opcode -> micro-step of the operation once the effective address is known.
inline constexpr std::array<uint8_t, 256> OperationStepTable = cpu_steps::BuildOperationStepTable();

}  // namespace kolvo
