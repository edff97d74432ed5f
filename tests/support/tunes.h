// Small crafted tunes that several test programs share, written as bytes with their
// assembly beside them.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

// A song pointer at $fb/$fc, set by init and stepped by play; the table's page is the
// one relocated immediate. Loads at $1000, init $1000, play $1003.
inline std::vector<uint8_t> pointer_tune() {
  std::vector<uint8_t> code = {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x11, 0x10,  // 1003  JMP play
      0xa9, 0x20,        // 1006  init: LDA #<table
      0x85, 0xfb,        // 1008  STA $fb
      0xa9, 0x10,        // 100a  LDA #>table
      0x85, 0xfc,        // 100c  STA $fc
      0x60,              // 100e  RTS
      0xea, 0xea,        // 100f  NOP, NOP
      0xa0, 0x00,        // 1011  play: LDY #0
      0xb1, 0xfb,        // 1013  LDA ($fb),Y
      0x8d, 0x00, 0xd4,  // 1015  STA $d400
      0xe6, 0xfb,        // 1018  INC $fb
      0x60,              // 101a  RTS
      0xea, 0xea, 0xea, 0xea, 0xea,
  };
  for (int i = 0; i < 16; ++i) code.push_back(static_cast<uint8_t>(0x10 + i));  // 1020 table
  return code;
}

}  // namespace testsupport
