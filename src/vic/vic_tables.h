#pragma once
// Bit tables for drawing, built at compile time.

#include <array>
#include <bit>
#include <cstdint>

namespace kolvo::vic_tables {

// A graphics byte as 8 pixel bytes in memory order: $FF where the bit is set,
// the leftmost pixel (bit 7) first whatever the host's byte order.
constexpr std::array<uint64_t, 256> MakeByteMasks() {
  std::array<uint64_t, 256> table{};
  for (int value = 0; value < 256; ++value) {
    std::array<uint8_t, 8> pixels{};
    for (int i = 0; i < 8; ++i) pixels[i] = ((value >> (7 - i)) & 1) ? 0xFF : 0x00;
    table[value] = std::bit_cast<uint64_t>(pixels);
  }
  return table;
}

// X expansion of sprite data: every bit doubled.
constexpr std::array<uint16_t, 256> MakeDoubledBits() {
  std::array<uint16_t, 256> table{};
  for (int value = 0; value < 256; ++value) {
    unsigned doubled = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if ((value >> bit) & 1) doubled |= 3u << (2 * bit);
    }
    table[value] = static_cast<uint16_t>(doubled);
  }
  return table;
}

inline constexpr std::array<uint64_t, 256> kByteMasks = MakeByteMasks();
inline constexpr std::array<uint16_t, 256> kDoubledBits = MakeDoubledBits();

// One pixel value in all 8 bytes of a chunk.
constexpr uint64_t Fill(uint8_t pixel) { return pixel * 0x0101010101010101ULL; }

}  // namespace kolvo::vic_tables
