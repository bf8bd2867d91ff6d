// The instruction core against the public single-instruction vectors: every
// register, every memory cell and every bus cycle of each case. Where the
// vectors' chip differs from this core (JAM and the trap opcode, the page
// carry of SHA/SHX/SHY/TAS, ANE's constant, the operand read of NOP abs and
// NOP abs,X), the case is checked against this core's rule instead, noted
// where it applies.

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testdata.h"
#include "unit/cpu/flat_bus.h"

namespace kolvo::test {
namespace {

struct RegisterState {
  uint16_t pc = 0;
  uint8_t sp = 0, a = 0, x = 0, y = 0, p = 0;
  std::vector<std::pair<uint16_t, uint8_t>> ram;
};

struct VectorCase {
  std::string name;
  RegisterState initial;
  RegisterState final;
  std::vector<BusCycle> cycles;
};

// Reader over one vector file; every length is checked against the data.
class VectorReader {
 public:
  explicit VectorReader(const std::string& data) : data_(data) {}
  bool AtEnd() const { return position_ >= data_.size(); }
  bool ok() const { return ok_; }

  bool Next(VectorCase& out) {
    out = VectorCase{};
    const std::string name = Bytes(10);
    out.name = name.substr(0, name.find('\0'));
    ReadState(out.initial);
    ReadState(out.final);
    const int cycleCount = Byte();
    for (int i = 0; i < cycleCount && ok_; ++i) {
      BusCycle cycle{};
      cycle.address = Word();
      cycle.value = Byte();
      cycle.write = Byte() == 'w';
      out.cycles.push_back(cycle);
    }
    return ok_;
  }

 private:
  void ReadState(RegisterState& state) {
    state.pc = Word();
    state.sp = Byte();
    state.a = Byte();
    state.x = Byte();
    state.y = Byte();
    state.p = Byte();
    const int count = Byte();
    for (int i = 0; i < count && ok_; ++i) {
      const uint16_t address = Word();
      state.ram.emplace_back(address, Byte());
    }
  }
  uint8_t Byte() {
    if (position_ >= data_.size()) {
      ok_ = false;
      return 0;
    }
    return static_cast<uint8_t>(data_[position_++]);
  }
  uint16_t Word() {
    const uint8_t high = Byte();
    return static_cast<uint16_t>(high << 8 | Byte());
  }
  std::string Bytes(size_t count) {
    if (data_.size() - position_ < count) {
      ok_ = false;
      position_ = data_.size();
      return "";
    }
    std::string result = data_.substr(position_, count);
    position_ += count;
    return result;
  }

  const std::string& data_;
  size_t position_ = 0;
  bool ok_ = true;
};

// The JAM opcodes reset the machine here and the trap opcode belongs to the
// owning processor; the vectors show the chip hanging on all of them.
bool SkippedOpcode(int opcode) {
  switch (opcode) {
    case 0x02: case 0x12: case 0x22: case 0x32: case 0x42: case 0x52:
    case 0x62: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2:
      return true;
    default:
      return false;
  }
}

// SHA, SHX, SHY and TAS when the index carries into the high byte: the
// vectors store the register ANDed with the carried high byte + 1 at the
// carried address. The 6510 (the sha, shs and shxy programs 5, checked on
// real machines) stores it ANDed with the base high byte + 1, and that value
// also becomes the address's high byte. Returns false for no carry.
bool CarriedStore(const FlatBus& cpu, uint8_t opcode, BusCycle& store) {
  const auto& m = cpu.memory;
  const uint16_t operand = static_cast<uint16_t>(cpu.pc + 1);
  uint16_t base = 0;
  uint8_t index = 0;
  uint8_t value = 0;
  switch (opcode) {
    case 0x93: {
      const uint8_t pointer = m[operand];
      base = static_cast<uint16_t>(m[pointer] | m[static_cast<uint8_t>(pointer + 1)] << 8);
      index = cpu.y;
      value = cpu.a & cpu.x;
      break;
    }
    case 0x9B: case 0x9F:
      index = cpu.y;
      value = cpu.a & cpu.x;
      break;
    case 0x9C:
      index = cpu.x;
      value = cpu.y;
      break;
    case 0x9E:
      index = cpu.y;
      value = cpu.x;
      break;
    default:
      return false;
  }
  if (opcode != 0x93) base = static_cast<uint16_t>(m[operand] | m[static_cast<uint16_t>(operand + 1)] << 8);
  if ((base & 0xFF) + index <= 0xFF) return false;
  store.value = static_cast<uint8_t>(value & ((base >> 8) + 1));
  store.address = static_cast<uint16_t>(store.value << 8 | ((base + index) & 0xFF));
  store.write = true;
  return true;
}

// ANE: the vectors' chip ORs A with $EE; this core's 6510 uses $EF unless
// the operand read waited for the bus (the ane program shows it). Returns
// the final state this core's rule gives, when it differs.
bool AneConstant(const FlatBus& cpu, uint8_t opcode, RegisterState& final) {
  if (opcode != 0x8B) return false;
  const uint8_t operand = cpu.memory[static_cast<uint16_t>(cpu.pc + 1)];
  const uint8_t result = static_cast<uint8_t>((cpu.a | 0xEF) & cpu.x & operand);
  if (result == final.a) return false;
  final.a = result;
  final.p = static_cast<uint8_t>((final.p & 0x7D) | (result & 0x80) | (result == 0 ? 0x02 : 0));
  return true;
}

// NOP abs and NOP abs,X: the vectors leave out the operand read (NOP abs
// shows 3 cycles, NOP abs,X never the read at the carried address). The
// chip reads its operand like any read instruction: 4 cycles, one more on a
// page crossing. Returns the read the vectors lack, if any.
bool MissingNopRead(const FlatBus& cpu, uint8_t opcode, BusCycle& read) {
  const auto& m = cpu.memory;
  const uint16_t operand = static_cast<uint16_t>(cpu.pc + 1);
  const uint16_t base = static_cast<uint16_t>(m[operand] | m[static_cast<uint16_t>(operand + 1)] << 8);
  switch (opcode) {
    case 0x0C:
      read.address = base;
      break;
    case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC:
      if ((base & 0xFF) + cpu.x <= 0xFF) return false;
      read.address = static_cast<uint16_t>(base + cpu.x);
      break;
    default:
      return false;
  }
  read.value = m[read.address];
  read.write = false;
  return true;
}

std::string Describe(const std::vector<BusCycle>& cycles) {
  std::string text;
  char item[24];
  for (const BusCycle& c : cycles) {
    std::snprintf(item, sizeof item, " %04x:%02x%c", c.address, c.value, c.write ? 'w' : 'r');
    text += item;
  }
  return text;
}

// Runs one case; returns an empty string when it passes, else what differed.
std::string RunCase(FlatBus& cpu, const VectorCase& c) {
  for (const auto& [address, value] : c.initial.ram) cpu.memory[address] = value;
  cpu.pc = c.initial.pc;
  cpu.sp = c.initial.sp;
  cpu.a = c.initial.a;
  cpu.x = c.initial.x;
  cpu.y = c.initial.y;
  cpu.SetP(c.initial.p);
  cpu.step = 0;

  std::vector<BusCycle> expectedCycles = c.cycles;
  std::vector<std::pair<uint16_t, uint8_t>> expectedRam = c.final.ram;
  RegisterState expected = c.final;
  BusCycle store{};
  BusCycle read{};
  if (MissingNopRead(cpu, cpu.memory[cpu.pc], read)) expectedCycles.push_back(read);
  if (CarriedStore(cpu, cpu.memory[cpu.pc], store) && !expectedCycles.empty()) {
    expectedCycles.back() = store;
    std::map<uint16_t, uint8_t> ram(c.initial.ram.begin(), c.initial.ram.end());
    ram[store.address] = store.value;
    expectedRam.assign(ram.begin(), ram.end());
  }
  AneConstant(cpu, cpu.memory[cpu.pc], expected);

  cpu.cycles.clear();
  cpu.recording = true;
  // A wrong sequence must not run away: stop at twice the expected length.
  for (size_t i = 0; i < 2 * expectedCycles.size() + 2; ++i) {
    cpu.Cycle();
    if (cpu.step == 0) break;
  }
  cpu.recording = false;

  std::string error;
  char text[160];
  if (cpu.cycles != expectedCycles) {
    error += "cycles:" + Describe(cpu.cycles) + " expected:" + Describe(expectedCycles) + "\n";
  }
  const uint8_t p = cpu.GetP(false);
  if (cpu.pc != expected.pc || cpu.sp != expected.sp || cpu.a != expected.a || cpu.x != expected.x ||
      cpu.y != expected.y || (p & 0xCF) != (expected.p & 0xCF)) {
    std::snprintf(text, sizeof text,
                  "registers pc=%04x s=%02x a=%02x x=%02x y=%02x p=%02x, expected %04x %02x %02x %02x %02x %02x\n",
                  cpu.pc, cpu.sp, cpu.a, cpu.x, cpu.y, p, expected.pc, expected.sp, expected.a, expected.x,
                  expected.y, expected.p);
    error += text;
  }
  for (const auto& [address, value] : expectedRam) {
    if (cpu.memory[address] != value) {
      std::snprintf(text, sizeof text, "memory %04x=%02x, expected %02x\n", address, cpu.memory[address], value);
      error += text;
    }
  }
  return error;
}

TEST(CpuCoreVectors, EveryOpcodeMatchesRegistersMemoryAndBusCycles) {
  KOLVO_REQUIRE_TESTDATA();
  const std::string folder = TestDataDir() + "/cpu/single-step/";
  auto cpu = std::make_unique<FlatBus>();
  int checked = 0;
  int passed = 0;
  for (int opcode = 0; opcode < 256; ++opcode) {
    if (SkippedOpcode(opcode)) continue;
    char fileName[8];
    std::snprintf(fileName, sizeof fileName, "%02x.bin", opcode);
    const std::string data = ReadFile(folder + fileName);
    ASSERT_FALSE(data.empty()) << "missing or empty " << folder << fileName;
    VectorReader reader(data);
    VectorCase c;
    int failures = 0;
    while (!reader.AtEnd()) {
      ASSERT_TRUE(reader.Next(c)) << fileName << ": truncated case after " << c.name;
      ++checked;
      const std::string error = RunCase(*cpu, c);
      if (error.empty()) {
        ++passed;
      } else if (++failures <= 2) {
        ADD_FAILURE() << "opcode " << fileName << " case \"" << c.name << "\":\n" << error;
      }
    }
  }
  std::printf("single-step vectors: %d cases checked, %d passed\n", checked, passed);
  EXPECT_EQ(passed, checked);
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace kolvo::test
