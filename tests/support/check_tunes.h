// Tunes for the tests of the player check, which the flat verification machine passes
// and a C64 may not.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

// Init turns voice 1 on (sawtooth, full sustain); play sets its frequency's high byte:
// $20 in subtune 1, and in every other subtune the byte at $2e, which the tune never
// writes. The C64 player leaves the end of the loaded program there, which moves with
// the tune (and so does the flat verification machine).
inline std::vector<uint8_t> zero_page_tune() {
  return {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x19, 0x10,  // 1003  JMP play
      0x8d, 0x26, 0x10,  // 1006  init: STA song
      0xa9, 0x0f,        // 1009  LDA #$0f
      0x8d, 0x18, 0xd4,  // 100b  STA $d418
      0xa9, 0xf0,        // 100e  LDA #$f0
      0x8d, 0x06, 0xd4,  // 1010  STA $d406
      0xa9, 0x21,        // 1013  LDA #$21
      0x8d, 0x04, 0xd4,  // 1015  STA $d404
      0x60,              // 1018  RTS
      0xa9, 0x20,        // 1019  play: LDA #$20
      0xae, 0x26, 0x10,  // 101b  LDX song
      0xf0, 0x02,        // 101e  BEQ set
      0xa5, 0x2e,        // 1020  LDA $2e
      0x8d, 0x01, 0xd4,  // 1022  set: STA $d401
      0x60,              // 1025  RTS
      0x00,              // 1026  song
  };
}

// A sawtooth whose pitch is the page of the tune's own pointer from a frame on that the
// subtune picks: relocated, the tune plays another pitch from there, which the flat
// verification counts as a mismatching pitch. Subtune 1 turns at frame 150 (3 s), 2 at
// frame 3000 (1 min), 3 and 4 never.
inline const char* late_pitch_source() {
  return R"(
        * = $1000
        jmp init
        jmp play

init    tax                     ; the subtune, 0-based
        lda #<notes             ; a pointer in use: its page is relocated
        sta $fb
        lda #>notes
        sta $fc
        ldy #0
        lda ($fb),y
        sta $d400
        lda limits_lo,x
        sta limit
        lda limits_hi,x
        sta limit+1
        lda #$0f
        sta $d418
        lda #$f0
        sta $d406
        lda #$21
        sta $d404
        lda #$20
        sta $d401
        rts

play    lda count               ; count < limit: count on
        cmp limit
        lda count+1
        sbc limit+1
        bcs late
        inc count
        bne +
        inc count+1
+       rts
late    lda $fc
        sta $d401
        rts

count   .word 0
limit   .word 0
limits_lo .byte <150, <3000, <$ffff, <$ffff
limits_hi .byte >150, >3000, >$ffff, >$ffff
notes   .byte $40
)";
}

}  // namespace testsupport
