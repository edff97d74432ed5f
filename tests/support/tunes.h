// Small crafted tunes that several test programs share, written as bytes with their
// assembly beside them, or as 64tass source.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/assemble.h"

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

// RSID whose music runs at main level: init installs a raster handler (CIA 1's
// interrupt off) and goes on into a main loop that calls a routine waiting for the
// handler's flag; once set, the routine steps a count and writes the next table entry to
// the volume register. The handler sets the flag through a subroutine of its own, so its
// JSR lands where the main level keeps its return address. The code after the wait runs
// only at main level between interrupts, never during init. Loads at $1000, init $1000,
// play 0.
struct MainLevelTune {
  std::vector<uint8_t> bytes;
  // The operands that hold its page; the last four are only run at main level after the
  // first interrupt.
  std::vector<uint16_t> high_bytes;
  uint16_t main, count, table_high;  // the main loop, the count, the table's page operand
};
inline std::optional<MainLevelTune> main_level_tune() {
  const auto assembled = assemble(R"(
        * = $1000
        sei
        lda #<irq
        sta $0314
h1      lda #>irq
        sta $0315
        lda #$7f
        sta $dc0d
        lda #$01
        sta $d01a
        cli
main    jsr work
h3      jmp main
work    lda flag
        beq work
h7      dec flag
h8      inc count
h9      lda count
        and #$07
        tax
table_operand
        lda table,x
        sta $d418
        rts
irq     jsr mark
        inc $d019       ; acknowledges the raster
        jmp $ea31
mark    inc flag
        rts
flag    .byte 0
count   .byte 0
table   .byte 8, 9, 10, 11, 12, 13, 14, 15
)");
  if (!assembled) return std::nullopt;
  const Assembled& a = *assembled;
  const auto hi = [&](const char* label, int offset) { return static_cast<uint16_t>(a.at(label) + offset); };
  return MainLevelTune{a.bytes,
                       {hi("h1", 1), hi("main", 2), hi("h3", 2), hi("work", 2), hi("irq", 2), hi("mark", 2), hi("h7", 2),
                        hi("h8", 2), hi("h9", 2), hi("table_operand", 2)},
                       a.at("main"), a.at("count"), hi("table_operand", 2)};
}

}  // namespace testsupport
