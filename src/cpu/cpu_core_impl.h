#pragma once
// Stand-in until the instruction core lands: enough to compile.
namespace kolvo {

template <class Bus>
void CpuCore<Bus>::EmulateCycle() {}

template <class Bus>
uint8_t CpuCore<Bus>::GetP(bool breakFlag) const {
  return static_cast<uint8_t>((nResult & 0x80) | (vFlag ? 0x40 : 0) | 0x20 | (breakFlag ? 0x10 : 0) |
                              (dFlag ? 0x08 : 0) | (iFlag ? 0x04 : 0) | (zResult == 0 ? 0x02 : 0) |
                              (cFlag ? 0x01 : 0));
}

template <class Bus>
void CpuCore<Bus>::SetP(uint8_t value) {
  nResult = value;
  zResult = (value & 0x02) ? 0 : 1;
  vFlag = value & 0x40;
  dFlag = value & 0x08;
  iFlag = value & 0x04;
  cFlag = value & 0x01;
}

template <class Bus>
void CpuCore<Bus>::AddWithCarry(uint8_t) {}
template <class Bus>
void CpuCore<Bus>::SubtractWithCarry(uint8_t) {}

}  // namespace kolvo
