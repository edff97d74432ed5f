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

// RSID whose music runs at main level: init installs a raster handler and goes on into
// a main loop that calls a routine waiting for the handler's flag; once set, the routine
// steps a count and writes the next table entry to the volume register. The handler
// sets the flag through a subroutine of its own, so its JSR lands where the main level
// keeps its return address. The code after the wait runs only at main level between
// interrupts, never during init. Loads at $1000, init $1000, play 0.
inline std::vector<uint8_t> main_level_tune() {
  std::vector<uint8_t> code = {
      0x78,              // 1000  SEI
      0xa9, 0x30,        // 1001  LDA #<irq
      0x8d, 0x14, 0x03,  // 1003  STA $0314
      0xa9, 0x10,        // 1006  LDA #>irq
      0x8d, 0x15, 0x03,  // 1008  STA $0315
      0xa9, 0x01,        // 100b  LDA #$01
      0x8d, 0x1a, 0xd0,  // 100d  STA $d01a
      0x58,              // 1010  CLI
      0x20, 0x17, 0x10,  // 1011  main: JSR work
      0x4c, 0x11, 0x10,  // 1014  JMP main
      0xad, 0x40, 0x10,  // 1017  work: LDA flag
      0xf0, 0xfb,        // 101a  BEQ work
      0xce, 0x40, 0x10,  // 101c  DEC flag
      0xee, 0x41, 0x10,  // 101f  INC count
      0xad, 0x41, 0x10,  // 1022  LDA count
      0x29, 0x07,        // 1025  AND #$07
      0xaa,              // 1027  TAX
      0xbd, 0x48, 0x10,  // 1028  LDA table,X
      0x8d, 0x18, 0xd4,  // 102b  STA $d418
      0x60,              // 102e  RTS
      0x00,              // 102f
      0x20, 0x39, 0x10,  // 1030  irq: JSR mark
      0x8d, 0x19, 0xd0,  // 1033  STA $d019
      0x4c, 0x31, 0xea,  // 1036  JMP $ea31
      0xee, 0x40, 0x10,  // 1039  mark: INC flag
      0x60,              // 103c  RTS
      0x00, 0x00, 0x00,  // 103d
      0x00,              // 1040  flag
      0x00,              // 1041  count
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  };
  for (int i = 0; i < 8; ++i) code.push_back(static_cast<uint8_t>(0x08 + i));  // 1048 table
  return code;
}

// The operands of main_level_tune that hold its page; the last four are only run at
// main level after the first interrupt.
inline std::vector<uint16_t> main_level_tune_high_bytes() {
  return {0x1007, 0x1013, 0x1016, 0x1019, 0x1032, 0x103b, 0x101e, 0x1021, 0x1024, 0x102a};
}

}  // namespace testsupport
