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

// The same immediate byte forms the page of an address inside the tune and, through a
// sum, of one outside it: no assignment satisfies both (status 8). It also writes out of
// bounds (bit 32). Loads at $1000, init $1000, play $1003.
inline std::vector<uint8_t> contradiction_tune() {
  return {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x1e, 0x10,  // 1003  JMP play
      0xa9, 0x00,        // 1006  init: LDA #$00
      0x85, 0xfb,        // 1008  STA $fb
      0xa0, 0x00,        // 100a  LDY #$00
      0xa9, 0x10,        // 100c  LDA #$10
      0x85, 0xfc,        // 100e  STA $fc
      0xaa,              // 1010  TAX
      0xb1, 0xfb,        // 1011  LDA ($fb),Y  ; reads $1000: the page byte is relocated
      0x8a,              // 1013  TXA
      0x18,              // 1014  CLC
      0x69, 0xc4,        // 1015  ADC #$c4
      0x85, 0xfc,        // 1017  STA $fc
      0xb1, 0xfb,        // 1019  LDA ($fb),Y  ; reads $d400: ... and must stay
      0x8d, 0x00, 0xc0,  // 101b  STA $c000
      0x60,              // 101e  play: RTS
  };
}

}  // namespace testsupport
