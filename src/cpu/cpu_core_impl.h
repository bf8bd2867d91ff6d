#pragma once
// The instruction core's cycle. Included by cpu_core.h; every processor's
// bus functions are inlined into it.

namespace kolvo {

// One bus cycle:
//
//   step 0 ── requests? ── reset: PerformReset, then fetch in this cycle
//      │                └─ NMI/IRQ old enough: interrupt cycle 1 instead
//      └── opcode fetch, step = FirstStepTable[opcode]
//   step n ── one micro-step: at most one bus access, then the next step
//             (++step, OperationStepTable[opcode], or 0 at the end)
//
// A read cycle first asks ReadStalled(); while it is set the cycle ends
// with nothing changed and the same step is tried again. Writes never wait.
template <class Bus>
inline void CpuCore<Bus>::Cycle() {
  using namespace cpu_steps;
  Bus& b = bus();

  switch (step) {
    case kFetch:
      if (b.AnyRequest()) [[unlikely]] {
        if (StartInterrupt()) return;
      }
      if (b.ReadStalled()) {
        // Whether to interrupt was settled in the cycle before: a request
        // that comes while the fetch waits is taken after the next
        // instruction.
        ++irqFirstCycle;
        if constexpr (Bus::kHasNmi) ++nmiFirstCycle;
        return;
      }
      opcode = b.Read(pc);
      ++pc;
      iFlagDelayed = false;
      stalledBeforeWrite = false;
      step = FirstStepTable[opcode];
      return;

    // ---- Addressing ------------------------------------------------------

    case kZp:
      if (b.ReadStalled()) return;
      effectiveAddress = b.Read(pc);
      ++pc;
      step = OperationStepTable[opcode];
      return;

    // Low byte of an address (or of JSR/JMP's target).
    case kZpX1:
    case kZpY1:
    case kAbs1:
    case kAbsX1:
    case kAbsY1:
    case kAbsXW1:
    case kAbsYW1:
    case kJsr1:
    case kJmpAbs1:
      if (b.ReadStalled()) return;
      effectiveAddress = b.Read(pc);
      ++pc;
      ++step;
      return;

    case kZpX2:
      if (b.ReadStalled()) return;
      b.DummyRead(effectiveAddress);
      effectiveAddress = static_cast<uint8_t>(effectiveAddress + x);
      step = OperationStepTable[opcode];
      return;

    case kZpY2:
      if (b.ReadStalled()) return;
      b.DummyRead(effectiveAddress);
      effectiveAddress = static_cast<uint8_t>(effectiveAddress + y);
      step = OperationStepTable[opcode];
      return;

    case kAbs2:
      if (b.ReadStalled()) return;
      effectiveAddress = static_cast<uint16_t>(effectiveAddress | b.Read(pc) << 8);
      ++pc;
      step = OperationStepTable[opcode];
      return;

    // High byte of an indexed address. effectiveAddress becomes the carried
    // sum, auxAddress keeps the base high byte for the carry cycle and for
    // the H+1 of SHA/SHX/SHY/TAS.
    case kAbsX2:
    case kAbsY2: {
      if (b.ReadStalled()) return;
      const uint8_t high = b.Read(pc);
      ++pc;
      auxAddress = high;
      effectiveAddress = static_cast<uint16_t>((high << 8) + effectiveAddress + (step == kAbsX2 ? x : y));
      step = (effectiveAddress >> 8) == high ? OperationStepTable[opcode] : uint8_t{kIndexCarry};
      return;
    }

    case kAbsXW2:
    case kAbsYW2: {
      if (b.ReadStalled()) return;
      const uint8_t high = b.Read(pc);
      ++pc;
      auxAddress = high;
      effectiveAddress = static_cast<uint16_t>((high << 8) + effectiveAddress + (step == kAbsXW2 ? x : y));
      step = kIndexCarry;
      return;
    }

    // The uncarried address is read first (old high byte, wrapped low byte).
    // A wait here is remembered for SHA/SHX/SHY/TAS, whose write follows.
    case kIndexCarry:
      if (b.ReadStalled()) {
        stalledBeforeWrite = true;
        return;
      }
      b.DummyRead(static_cast<uint16_t>(auxAddress << 8 | (effectiveAddress & 0xFF)));
      step = OperationStepTable[opcode];
      return;

    // Zero-page pointer.
    case kIndX1:
    case kIndY1:
    case kIndYW1:
      if (b.ReadStalled()) return;
      auxAddress = b.Read(pc);
      ++pc;
      ++step;
      return;

    case kIndX2:
      if (b.ReadStalled()) return;
      b.DummyRead(auxAddress);
      auxAddress = static_cast<uint8_t>(auxAddress + x);
      ++step;
      return;

    case kIndX3:
    case kIndY2:
    case kIndYW2:
      if (b.ReadStalled()) return;
      effectiveAddress = b.Read(auxAddress);
      ++step;
      return;

    case kIndX4:
      if (b.ReadStalled()) return;
      effectiveAddress = static_cast<uint16_t>(effectiveAddress | b.Read(static_cast<uint8_t>(auxAddress + 1)) << 8);
      step = OperationStepTable[opcode];
      return;

    case kIndY3:
    case kIndYW3: {
      if (b.ReadStalled()) return;
      const uint8_t high = b.Read(static_cast<uint8_t>(auxAddress + 1));
      auxAddress = high;
      effectiveAddress = static_cast<uint16_t>((high << 8) + effectiveAddress + y);
      step = step == kIndY3 && (effectiveAddress >> 8) == high ? OperationStepTable[opcode] : uint8_t{kIndexCarry};
      return;
    }

    // ---- Read operations -------------------------------------------------
    // The immediate form takes its operand at pc and falls through.

    case kLdaImm:
      if (b.ReadStalled()) return;
      effectiveAddress = pc++;
      [[fallthrough]];
    case kLda:
      if (b.ReadStalled()) return;
      a = b.Read(effectiveAddress);
      SetNZ(a);
      step = kFetch;
      return;

    case kLdxImm:
      if (b.ReadStalled()) return;
      effectiveAddress = pc++;
      [[fallthrough]];
    case kLdx:
      if (b.ReadStalled()) return;
      x = b.Read(effectiveAddress);
      SetNZ(x);
      step = kFetch;
      return;

    case kLdyImm:
      if (b.ReadStalled()) return;
      effectiveAddress = pc++;
      [[fallthrough]];
    case kLdy:
      if (b.ReadStalled()) return;
      y = b.Read(effectiveAddress);
      SetNZ(y);
      step = kFetch;
      return;

    case kOraImm:
      if (b.ReadStalled()) return;
      effectiveAddress = pc++;
      [[fallthrough]];
    case kOra:
      if (b.ReadStalled()) return;
      a |= b.Read(effectiveAddress);
      SetNZ(a);
      step = kFetch;
      return;

    case kAndImm:
      if (b.ReadStalled()) return;
      effectiveAddress = pc++;
      [[fallthrough]];
    case kAnd:
      if (b.ReadStalled()) return;
      a &= b.Read(effectiveAddress);
      SetNZ(a);
      step = kFetch;
      return;

    case kEorImm:
      if (b.ReadStalled()) return;
      effectiveAddress = pc++;
      [[fallthrough]];
    case kEor:
      if (b.ReadStalled()) return;
      a ^= b.Read(effectiveAddress);
      SetNZ(a);
      step = kFetch;
      return;

    case kAdcImm:
      if (b.ReadStalled()) return;
      effectiveAddress = pc++;
      [[fallthrough]];
    case kAdc:
      if (b.ReadStalled()) return;
      AddWithCarry(b.Read(effectiveAddress));
      step = kFetch;
      return;

    case kSbcImm:
      if (b.ReadStalled()) return;
      effectiveAddress = pc++;
      [[fallthrough]];
    case kSbc:
      if (b.ReadStalled()) return;
      SubtractWithCarry(b.Read(effectiveAddress));
      step = kFetch;
      return;

    case kCmpImm:
      if (b.ReadStalled()) return;
      effectiveAddress = pc++;
      [[fallthrough]];
    case kCmp:
      if (b.ReadStalled()) return;
      Compare(a, b.Read(effectiveAddress));
      step = kFetch;
      return;

    case kCpxImm:
      if (b.ReadStalled()) return;
      effectiveAddress = pc++;
      [[fallthrough]];
    case kCpx:
      if (b.ReadStalled()) return;
      Compare(x, b.Read(effectiveAddress));
      step = kFetch;
      return;

    case kCpyImm:
      if (b.ReadStalled()) return;
      effectiveAddress = pc++;
      [[fallthrough]];
    case kCpy:
      if (b.ReadStalled()) return;
      Compare(y, b.Read(effectiveAddress));
      step = kFetch;
      return;

    // NOP with an operand still reads it, side effects included.
    case kNopImm:
      if (b.ReadStalled()) return;
      effectiveAddress = pc++;
      [[fallthrough]];
    case kNopRead:
      if (b.ReadStalled()) return;
      b.DummyRead(effectiveAddress);
      step = kFetch;
      return;

    case kLax:
      if (b.ReadStalled()) return;
      a = x = b.Read(effectiveAddress);
      SetNZ(a);
      step = kFetch;
      return;

    case kBit: {
      if (b.ReadStalled()) return;
      const uint8_t value = b.Read(effectiveAddress);
      nResult = value;
      vFlag = value & 0x40;
      zResult = a & value;
      step = kFetch;
      return;
    }

    case kLas:
      if (b.ReadStalled()) return;
      a = x = sp = b.Read(effectiveAddress) & sp;
      SetNZ(a);
      step = kFetch;
      return;

    case kAncImm:
      if (b.ReadStalled()) return;
      a &= b.Read(pc);
      ++pc;
      SetNZ(a);
      cFlag = a & 0x80;
      step = kFetch;
      return;

    case kAsrImm:
      if (b.ReadStalled()) return;
      a &= b.Read(pc);
      ++pc;
      cFlag = a & 0x01;
      a >>= 1;
      SetNZ(a);
      step = kFetch;
      return;

    case kArrImm: {
      if (b.ReadStalled()) return;
      const uint8_t t = a & b.Read(pc);
      ++pc;
      const uint8_t r = static_cast<uint8_t>(t >> 1 | (cFlag ? 0x80 : 0));
      if (!dFlag) {
        a = r;
        SetNZ(r);
        vFlag = (r ^ r << 1) & 0x40;
        cFlag = r & 0x40;
      } else {
        nResult = cFlag ? 0x80 : 0;
        zResult = r;
        vFlag = (t ^ r) & 0x40;
        a = r;
        if ((t & 0x0F) + (t & 0x01) > 5) a = static_cast<uint8_t>(((r + 6) & 0x0F) | (r & 0xF0));
        cFlag = (t & 0xF0) + (t & 0x10) > 0x50;
        if (cFlag) a = static_cast<uint8_t>(a + 0x60);
      }
      step = kFetch;
      return;
    }

    // The bits ANE takes from A's side depend on the chip's analog state:
    // $EF as a rule, $EE when the operand read waited for the bus (the ane
    // and ane-border programs show it). LXA keeps $EE.
    case kAneImm:
      if (b.ReadStalled()) {
        stalledBeforeWrite = true;
        return;
      }
      a = (a | (stalledBeforeWrite ? 0xEE : 0xEF)) & x & b.Read(pc);
      ++pc;
      SetNZ(a);
      step = kFetch;
      return;

    case kLxaImm:
      if (b.ReadStalled()) return;
      a = x = (a | 0xEE) & b.Read(pc);
      ++pc;
      SetNZ(a);
      step = kFetch;
      return;

    case kSbxImm: {
      if (b.ReadStalled()) return;
      const unsigned difference = (a & x) - static_cast<unsigned>(b.Read(pc));
      ++pc;
      cFlag = difference < 0x100;
      x = static_cast<uint8_t>(difference);
      SetNZ(x);
      step = kFetch;
      return;
    }

    // ---- Write operations ------------------------------------------------

    case kSta:
      b.Write(effectiveAddress, a);
      step = kFetch;
      return;
    case kStx:
      b.Write(effectiveAddress, x);
      step = kFetch;
      return;
    case kSty:
      b.Write(effectiveAddress, y);
      step = kFetch;
      return;
    case kSax:
      b.Write(effectiveAddress, a & x);
      step = kFetch;
      return;
    case kSha:
      StoreAndHighPlusOne(a & x);
      return;
    case kShx:
      StoreAndHighPlusOne(x);
      return;
    case kShy:
      StoreAndHighPlusOne(y);
      return;
    case kTas:
      sp = a & x;
      StoreAndHighPlusOne(sp);
      return;

    // ---- Read-modify-write tail ------------------------------------------

    case kAsl1:
    case kLsr1:
    case kRol1:
    case kRor1:
    case kInc1:
    case kDec1:
    case kSlo1:
    case kRla1:
    case kSre1:
    case kRra1:
    case kDcp1:
    case kIsb1:
      if (b.ReadStalled()) return;
      rmwData = b.Read(effectiveAddress);
      ++step;
      return;

    // The unchanged value is written back first.
    case kAsl2:
    case kLsr2:
    case kRol2:
    case kRor2:
    case kInc2:
    case kDec2:
    case kSlo2:
    case kRla2:
    case kSre2:
    case kRra2:
    case kDcp2:
    case kIsb2:
      b.Write(effectiveAddress, rmwData);
      ++step;
      return;

    case kAsl3:
      cFlag = rmwData & 0x80;
      rmwData = static_cast<uint8_t>(rmwData << 1);
      SetNZ(rmwData);
      b.Write(effectiveAddress, rmwData);
      step = kFetch;
      return;

    case kLsr3:
      cFlag = rmwData & 0x01;
      rmwData >>= 1;
      SetNZ(rmwData);
      b.Write(effectiveAddress, rmwData);
      step = kFetch;
      return;

    case kRol3: {
      const bool carry = rmwData & 0x80;
      rmwData = static_cast<uint8_t>(rmwData << 1 | (cFlag ? 1 : 0));
      cFlag = carry;
      SetNZ(rmwData);
      b.Write(effectiveAddress, rmwData);
      step = kFetch;
      return;
    }

    case kRor3: {
      const bool carry = rmwData & 0x01;
      rmwData = static_cast<uint8_t>(rmwData >> 1 | (cFlag ? 0x80 : 0));
      cFlag = carry;
      SetNZ(rmwData);
      b.Write(effectiveAddress, rmwData);
      step = kFetch;
      return;
    }

    case kInc3:
      ++rmwData;
      SetNZ(rmwData);
      b.Write(effectiveAddress, rmwData);
      step = kFetch;
      return;

    case kDec3:
      --rmwData;
      SetNZ(rmwData);
      b.Write(effectiveAddress, rmwData);
      step = kFetch;
      return;

    case kSlo3:
      cFlag = rmwData & 0x80;
      rmwData = static_cast<uint8_t>(rmwData << 1);
      b.Write(effectiveAddress, rmwData);
      a |= rmwData;
      SetNZ(a);
      step = kFetch;
      return;

    case kRla3: {
      const bool carry = rmwData & 0x80;
      rmwData = static_cast<uint8_t>(rmwData << 1 | (cFlag ? 1 : 0));
      cFlag = carry;
      b.Write(effectiveAddress, rmwData);
      a &= rmwData;
      SetNZ(a);
      step = kFetch;
      return;
    }

    case kSre3:
      cFlag = rmwData & 0x01;
      rmwData >>= 1;
      b.Write(effectiveAddress, rmwData);
      a ^= rmwData;
      SetNZ(a);
      step = kFetch;
      return;

    case kRra3: {
      const bool carry = rmwData & 0x01;
      rmwData = static_cast<uint8_t>(rmwData >> 1 | (cFlag ? 0x80 : 0));
      cFlag = carry;
      b.Write(effectiveAddress, rmwData);
      AddWithCarry(rmwData);
      step = kFetch;
      return;
    }

    case kDcp3:
      --rmwData;
      b.Write(effectiveAddress, rmwData);
      Compare(a, rmwData);
      step = kFetch;
      return;

    case kIsb3:
      ++rmwData;
      b.Write(effectiveAddress, rmwData);
      SubtractWithCarry(rmwData);
      step = kFetch;
      return;

    // ---- Implied and accumulator -----------------------------------------
    // Each reads the byte at pc and drops it.

    case kAslA:
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      cFlag = a & 0x80;
      a = static_cast<uint8_t>(a << 1);
      SetNZ(a);
      step = kFetch;
      return;

    case kLsrA:
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      cFlag = a & 0x01;
      a >>= 1;
      SetNZ(a);
      step = kFetch;
      return;

    case kRolA: {
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      const bool carry = a & 0x80;
      a = static_cast<uint8_t>(a << 1 | (cFlag ? 1 : 0));
      cFlag = carry;
      SetNZ(a);
      step = kFetch;
      return;
    }

    case kRorA: {
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      const bool carry = a & 0x01;
      a = static_cast<uint8_t>(a >> 1 | (cFlag ? 0x80 : 0));
      cFlag = carry;
      SetNZ(a);
      step = kFetch;
      return;
    }

    case kInx:
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      SetNZ(++x);
      step = kFetch;
      return;
    case kIny:
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      SetNZ(++y);
      step = kFetch;
      return;
    case kDex:
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      SetNZ(--x);
      step = kFetch;
      return;
    case kDey:
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      SetNZ(--y);
      step = kFetch;
      return;

    case kTax:
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      SetNZ(x = a);
      step = kFetch;
      return;
    case kTay:
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      SetNZ(y = a);
      step = kFetch;
      return;
    case kTxa:
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      SetNZ(a = x);
      step = kFetch;
      return;
    case kTya:
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      SetNZ(a = y);
      step = kFetch;
      return;
    case kTsx:
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      SetNZ(x = sp);
      step = kFetch;
      return;
    case kTxs:
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      sp = x;
      step = kFetch;
      return;

    case kClc:
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      cFlag = false;
      step = kFetch;
      return;
    case kSec:
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      cFlag = true;
      step = kFetch;
      return;
    // While the bus holds their last cycle, the new I already counts for the
    // interrupt poll, except that an IRQ seen with I clear just before the
    // wait is still taken after SEI (the irqdma test programs 6b and 7b).
    case kCli:
      if (b.ReadStalled()) {
        if (!iFlagDelayed) StallIFlagChange(false);
        return;
      }
      b.DummyRead(pc);
      if (!iFlagDelayed) DelayIFlagChange();
      iFlag = false;
      step = kFetch;
      return;
    case kSei:
      if (b.ReadStalled()) {
        if (!iFlagDelayed) StallIFlagChange(true);
        return;
      }
      b.DummyRead(pc);
      if (!iFlagDelayed) DelayIFlagChange();
      iFlag = true;
      step = kFetch;
      return;
    case kCld:
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      dFlag = false;
      step = kFetch;
      return;
    case kSed:
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      dFlag = true;
      step = kFetch;
      return;
    case kClv:
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      vFlag = false;
      step = kFetch;
      return;
    case kNop:
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      step = kFetch;
      return;

    // ---- Branches --------------------------------------------------------

    case kBpl: Branch(!(nResult & 0x80)); return;
    case kBmi: Branch(nResult & 0x80); return;
    case kBvc: Branch(!b.BranchOverflow()); return;
    case kBvs: Branch(b.BranchOverflow()); return;
    case kBcc: Branch(!cFlag); return;
    case kBcs: Branch(cFlag); return;
    case kBne: Branch(zResult != 0); return;
    case kBeq: Branch(zResult == 0); return;

    case kBranchTaken: {
      // A taken branch that stays in its page lets a pending interrupt wait
      // one more instruction; counted on every attempt, stalled or not.
      const bool samePage = ((effectiveAddress ^ pc) & 0xFF00) == 0;
      if (samePage) {
        ++irqFirstCycle;
        if constexpr (Bus::kHasNmi) ++nmiFirstCycle;
      }
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      auxAddress = pc;
      pc = effectiveAddress;
      step = samePage ? kFetch : kBranchCarry;
      return;
    }

    // The target with the old high byte.
    case kBranchCarry:
      if (b.ReadStalled()) return;
      b.DummyRead(static_cast<uint16_t>((auxAddress & 0xFF00) | (pc & 0xFF)));
      step = kFetch;
      return;

    // ---- Stack, jumps, interrupts ----------------------------------------

    case kPha1:
    case kPhp1:
    case kPla1:
    case kPlp1:
    case kRts1:
    case kRti1:
    case kInterrupt1:
    case kInterrupt2:
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      ++step;
      return;

    case kPha2:
      b.Write(StackAddress(), a);
      --sp;
      step = kFetch;
      return;

    case kPhp2:
      b.Write(StackAddress(), GetP(true));
      --sp;
      step = kFetch;
      return;

    case kPla2:
    case kPlp2:
    case kRts2:
    case kRti2:
      if (b.ReadStalled()) return;
      b.DummyRead(StackAddress());
      ++sp;
      ++step;
      return;

    case kPla3:
      if (b.ReadStalled()) return;
      a = b.Read(StackAddress());
      SetNZ(a);
      step = kFetch;
      return;

    case kPlp3:
      if (b.ReadStalled()) return;
      DelayIFlagChange();
      SetP(b.Read(StackAddress()));
      step = kFetch;
      return;

    case kJsr2:
      if (b.ReadStalled()) return;
      b.DummyRead(StackAddress());
      ++step;
      return;

    case kJsr3:
    case kBrk3:
    case kInterrupt3:
      b.Write(StackAddress(), static_cast<uint8_t>(pc >> 8));
      --sp;
      ++step;
      return;

    case kJsr4:
      b.Write(StackAddress(), static_cast<uint8_t>(pc));
      --sp;
      ++step;
      return;

    // An NMI that is already waiting here takes over the BRK's or the IRQ's
    // vector (the nmi test program shows the cycle for BRK, irqnmi-old the
    // same cycle for an IRQ).
    case kBrk4:
    case kInterrupt4:
      b.Write(StackAddress(), static_cast<uint8_t>(pc));
      --sp;
      if (step == kBrk4) effectiveAddress = 0xFFFE;
      if constexpr (Bus::kHasNmi) {
        if (nmiRequest) {
          nmiRequest = false;
          effectiveAddress = 0xFFFA;
        }
      }
      ++step;
      return;

    // High byte of the target at pc; the low byte was fetched before.
    case kJsr5:
    case kJmpAbs2:
      if (b.ReadStalled()) return;
      pc = static_cast<uint16_t>(b.Read(pc) << 8 | (effectiveAddress & 0xFF));
      step = kFetch;
      return;

    case kRts3:
    case kRti4:
      if (b.ReadStalled()) return;
      effectiveAddress = b.Read(StackAddress());
      ++sp;
      ++step;
      return;

    case kRts4:
      if (b.ReadStalled()) return;
      pc = static_cast<uint16_t>(b.Read(StackAddress()) << 8 | (effectiveAddress & 0xFF));
      ++step;
      return;

    case kRts5:
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      ++pc;
      step = kFetch;
      return;

    case kRti3:
      if (b.ReadStalled()) return;
      SetP(b.Read(StackAddress()));
      ++sp;
      ++step;
      return;

    case kRti5:
      if (b.ReadStalled()) return;
      pc = static_cast<uint16_t>(b.Read(StackAddress()) << 8 | (effectiveAddress & 0xFF));
      step = kFetch;
      return;

    // Low byte of a jump target or vector from effectiveAddress.
    case kJmpInd1:
      if (b.ReadStalled()) return;
      auxAddress = b.Read(effectiveAddress);
      ++step;
      return;

    // The pointer's high byte comes from the same page.
    case kJmpInd2:
      if (b.ReadStalled()) return;
      pc = static_cast<uint16_t>(
          b.Read(static_cast<uint16_t>((effectiveAddress & 0xFF00) | ((effectiveAddress + 1) & 0xFF))) << 8 |
          (auxAddress & 0xFF));
      step = kFetch;
      return;

    case kBrk2:
      if (b.ReadStalled()) return;
      b.DummyRead(pc);
      ++pc;
      ++step;
      return;

    // An NMI raised from here on is taken only after the handler's first
    // instruction: cycles 5 and 6 each push its earliest recognition back
    // (irqnmi-old shows the same for an IRQ's sequence).
    case kBrk5:
      if constexpr (Bus::kHasNmi) ++nmiFirstCycle;
      b.Write(StackAddress(), GetP(true));
      --sp;
      iFlag = true;
      ++step;
      return;

    case kBrk6:
    case kInterrupt6:
      if constexpr (Bus::kHasNmi) ++nmiFirstCycle;
      if (b.ReadStalled()) return;
      auxAddress = b.Read(effectiveAddress);
      ++step;
      return;

    case kBrk7:
    case kInterrupt7:
      if (b.ReadStalled()) return;
      pc = static_cast<uint16_t>(b.Read(static_cast<uint16_t>(effectiveAddress + 1)) << 8 | (auxAddress & 0xFF));
      step = kFetch;
      return;

    case kInterrupt5:
      if constexpr (Bus::kHasNmi) ++nmiFirstCycle;
      b.Write(StackAddress(), GetP(false));
      --sp;
      iFlag = true;
      ++step;
      return;

    case kJam:
      b.IllegalOpcode();
      return;

    case kTrap:
      b.ExecuteTrap();
      return;

    default:
      step = kFetch;
      return;
  }
}

template <class Bus>
bool CpuCore<Bus>::StartInterrupt() {
  using namespace cpu_steps;
  Bus& b = bus();
  if (resetRequest) {
    b.PerformReset();
    return false;  // the opcode fetch follows in this cycle
  }
  if constexpr (Bus::kHasNmi) {
    if (nmiRequest && b.CycleCount() - nmiFirstCycle >= 2) {
      nmiRequest = false;
      effectiveAddress = 0xFFFA;
      step = kInterrupt1;
    }
  }
  const bool masked = iFlagDelayed ? polledIFlag : iFlag;
  if (step == kFetch && !masked && b.IrqAsserted() && b.CycleCount() - irqFirstCycle >= 2) {
    effectiveAddress = 0xFFFE;
    step = kInterrupt1;
  }
  if (step == kFetch) return false;
  iFlagDelayed = false;
  // The interrupt's first cycle takes the place of the opcode fetch.
  if (b.ReadStalled()) return true;
  b.DummyRead(pc);
  step = kInterrupt2;
  return true;
}

// SHA/SHX/SHY/TAS store the register ANDed with the base high byte + 1.
// When the index carries, that value also replaces the high byte of the
// address. When the processor waited for the bus in the cycle before the
// write, the AND drops from the stored value (not from the address): the
// sha, shs and shxy programs 3 to 5 show both.
template <class Bus>
inline void CpuCore<Bus>::StoreAndHighPlusOne(uint8_t value) {
  const uint8_t masked = static_cast<uint8_t>(value & (auxAddress + 1));
  uint16_t address = effectiveAddress;
  if ((address >> 8) != auxAddress) address = static_cast<uint16_t>(masked << 8 | (address & 0xFF));
  bus().Write(address, stalledBeforeWrite ? value : masked);
  step = cpu_steps::kFetch;
}

template <class Bus>
inline void CpuCore<Bus>::DelayIFlagChange() {
  polledIFlag = iFlag;
  iFlagDelayed = true;
}

template <class Bus>
void CpuCore<Bus>::StallIFlagChange(bool value) {
  Bus& b = bus();
  const bool irqSeenClear = !iFlag && b.IrqAsserted() && b.CycleCount() - irqFirstCycle >= 1;
  polledIFlag = value && !irqSeenClear;
  iFlagDelayed = true;
  iFlag = value;
}

template <class Bus>
inline void CpuCore<Bus>::Branch(bool taken) {
  if (bus().ReadStalled()) return;
  const uint8_t offset = bus().Read(pc);
  ++pc;
  if (!taken) {
    step = cpu_steps::kFetch;
    return;
  }
  effectiveAddress = static_cast<uint16_t>(pc + static_cast<int8_t>(offset));
  step = cpu_steps::kBranchTaken;
}

template <class Bus>
inline void CpuCore<Bus>::Compare(uint8_t reg, uint8_t operand) {
  cFlag = reg >= operand;
  SetNZ(static_cast<uint8_t>(reg - operand));
}

template <class Bus>
inline uint8_t CpuCore<Bus>::GetP(bool breakFlag) const {
  return static_cast<uint8_t>((nResult & 0x80) | (vFlag ? 0x40 : 0) | 0x20 | (breakFlag ? 0x10 : 0) |
                              (dFlag ? 0x08 : 0) | (iFlag ? 0x04 : 0) | (zResult == 0 ? 0x02 : 0) |
                              (cFlag ? 0x01 : 0));
}

template <class Bus>
inline void CpuCore<Bus>::SetP(uint8_t value) {
  nResult = value;
  zResult = (value & 0x02) ? 0 : 1;
  vFlag = value & 0x40;
  dFlag = value & 0x08;
  iFlag = value & 0x04;
  cFlag = value & 0x01;
}

// Decimal mode follows the NMOS chip: N and V come from the sum before the
// high digit is adjusted, Z from the binary sum.
template <class Bus>
inline void CpuCore<Bus>::AddWithCarry(uint8_t operand) {
  const unsigned carry = cFlag ? 1 : 0;
  if (!dFlag) {
    const unsigned sum = a + operand + carry;
    vFlag = ~(a ^ operand) & (a ^ sum) & 0x80;
    cFlag = sum > 0xFF;
    a = static_cast<uint8_t>(sum);
    SetNZ(a);
    return;
  }
  unsigned low = (a & 0x0F) + (operand & 0x0F) + carry;
  unsigned high = (a >> 4) + (operand >> 4) + (low > 9 ? 1 : 0);
  if (low > 9) low += 6;
  nResult = static_cast<uint8_t>(high << 4);
  vFlag = ((high << 4) ^ a) & 0x80 && !((a ^ operand) & 0x80);
  zResult = static_cast<uint8_t>(a + operand + carry);
  if (high > 9) high += 6;
  a = static_cast<uint8_t>((low & 0x0F) | ((high << 4) & 0xF0));
  cFlag = high > 15;
}

// Flags always come from the binary difference.
template <class Bus>
inline void CpuCore<Bus>::SubtractWithCarry(uint8_t operand) {
  const unsigned borrow = cFlag ? 0 : 1;
  const unsigned difference = (a - operand - borrow) & 0xFFFF;
  cFlag = difference < 0x100;
  vFlag = ((a ^ difference) & 0x80) && ((a ^ operand) & 0x80);
  SetNZ(static_cast<uint8_t>(difference));
  if (!dFlag) {
    a = static_cast<uint8_t>(difference);
    return;
  }
  int low = (a & 0x0F) - (operand & 0x0F) - static_cast<int>(borrow);
  int high = (a >> 4) - (operand >> 4);
  if (low & 0x10) {
    low -= 6;
    --high;
  }
  if (high & 0x10) high -= 6;
  a = static_cast<uint8_t>((low & 0x0F) | ((high << 4) & 0xF0));
}

}  // namespace kolvo
