#!/usr/bin/env python3
"""Seed files for the fuzz targets: crafted PSID/RSID files, each a tiny 6502 program
(bytes with their assembly beside them) inside a header, plus the example tune.

The seeds cover what the pipeline has to survive and the header fields that steer it:
pointers in the zero page, sums and comparisons of high bytes, indirect jumps, stack
tricks, self-modifying code, BRK, illegal and undocumented opcodes, endless loops,
writes outside the tune, extreme load, init and play addresses, zero and many subtunes,
embedded load addresses, version 1, RSID and the header flags. Copies of one tune with
the startSong and speed bytes set pick options in the pipeline target (see
fuzz_pipeline.cpp).

Usage: python3 fuzz/make_seeds.py OUTPUT_FOLDER
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, "..", "examples", "demo.sid")


def psid(program, load=0x1000, init=0x1000, play=0x1003, songs=1, version=2,
         magic=b"PSID", flags=0x0014, embedded=None, start_song=1, speed=0,
         name=b"Seed", author=b"tunemover fuzz", released=b"2026"):
    """Header plus program; embedded: the load address to put in front of the data
    (the header's load field then is 0)."""
    offset = 0x76 if version == 1 else 0x7C
    header = bytearray(offset)
    header[0:4] = magic
    struct.pack_into(">HHHHHHHI", header, 4, version, offset,
                     0 if embedded is not None else load, init, play, songs,
                     start_song, speed)
    header[0x16:0x16 + len(name)] = name
    header[0x36:0x36 + len(author)] = author
    header[0x56:0x56 + len(released)] = released
    if version >= 2:
        struct.pack_into(">H", header, 0x76, flags)
    data = bytes(program)
    if embedded is not None:
        data = struct.pack("<H", embedded) + data
    return bytes(header) + data


def pad(program, size=16, fill=0xEA):
    """Pads with NOPs so that the file passes the 128-byte minimum and code has room."""
    return list(program) + [fill] * max(0, size - len(program))


# init $1000: RTS; play $1003: RTS.
MINIMAL = pad([
    0x60,              # 1000  rts
    0xEA, 0xEA,        # 1001  nop, nop
    0x60,              # 1003  rts
])

# A song pointer at $fb/$fc set up by init and stepped by play.
POINTER = pad([
    0xA9, 0x20,        # 1000  lda #<table
    0x85, 0xFB,        # 1002  sta $fb
    0xA9, 0x10,        # 1004  lda #>table
    0x85, 0xFC,        # 1006  sta $fc
    0x60,              # 1008  rts
    0xA0, 0x00,        # 1009  play: ldy #0
    0xB1, 0xFB,        # 100b  lda ($fb),y
    0x8D, 0x00, 0xD4,  # 100d  sta $d400
    0xE6, 0xFB,        # 1010  inc $fb
    0x60,              # 1012  rts
], 0x20) + list(range(0x10, 0x50))  # 1020  table

# The pointer's high byte formed as a sum: ADC of a page and a carry.
SUM = pad([
    0x60,              # 1000  rts
    0x18,              # 1001  play: clc
    0xA9, 0x0F,        # 1002  lda #$0f
    0x69, 0x01,        # 1004  adc #$01      ; $10, from two program bytes
    0x85, 0xFC,        # 1006  sta $fc
    0xA9, 0x30,        # 1008  lda #$30
    0x85, 0xFB,        # 100a  sta $fb
    0xA0, 0x00,        # 100c  ldy #0
    0xB1, 0xFB,        # 100e  lda ($fb),y
    0x8D, 0x01, 0xD4,  # 1010  sta $d401
    0x60,              # 1013  rts
], 0x30) + [0x11] * 16

# A comparison of a high byte with a page number.
COMPARE = pad([
    0x60,              # 1000  rts
    0xA9, 0x10,        # 1001  play: lda #>$1000
    0xC9, 0x10,        # 1003  cmp #$10
    0xD0, 0x03,        # 1005  bne skip
    0x8D, 0x04, 0xD4,  # 1007  sta $d404
    0x60,              # 100a  skip: rts
])

# JMP through a vector in the tune, and JSR/RTS through a pushed address.
INDIRECT = pad([
    0x60,              # 1000  rts
    0x6C, 0x10, 0x10,  # 1001  play: jmp ($1010)
    0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA,
    0x12, 0x10,        # 1010  .word target
    0xA9, 0x10,        # 1012  target: lda #>(done-1)
    0x48,              # 1014  pha
    0xA9, 0x18,        # 1015  lda #<(done-1)
    0x48,              # 1017  pha
    0x60,              # 1018  rts            ; "returns" to done
    0x60,              # 1019  done: rts
], 0x20)

# Self-modifying code: play rewrites the high byte of its own STA operand.
SELF_MODIFYING = pad([
    0x60,              # 1000  rts
    0xA9, 0xD4,        # 1001  play: lda #$d4
    0x8D, 0x0A, 0x10,  # 1003  sta store+2
    0xA9, 0x01,        # 1006  lda #1
    0x8D, 0x00, 0x00,  # 1008  store: sta $0000 -> $d400
    0x60,              # 100b  rts
])

# Decimal-mode arithmetic, stack pushes and pulls, RTI.
DECIMAL_STACK = pad([
    0x60,              # 1000  rts
    0xF8,              # 1001  play: sed
    0x18,              # 1002  clc
    0xA9, 0x19,        # 1003  lda #$19
    0x69, 0x28,        # 1005  adc #$28
    0xD8,              # 1007  cld
    0x48,              # 1008  pha
    0x08,              # 1009  php
    0x28,              # 100a  plp
    0x68,              # 100b  pla
    0x8D, 0x18, 0xD4,  # 100c  sta $d418
    0x60,              # 100f  rts
], 0x20)

# Play routines that stop: BRK, an illegal opcode, an undocumented one, an endless loop.
BRK_PLAY = pad([0x60, 0x00, 0xEA, 0x00])                        # 1003 brk
ILLEGAL_PLAY = pad([0x60, 0xEA, 0xEA, 0x02])                    # 1003 jam
UNDOCUMENTED_PLAY = pad([0x60, 0xEA, 0xEA, 0xA7, 0xFB, 0x60])   # 1003 lax $fb; rts
LOOP_PLAY = pad([0x60, 0xEA, 0xEA, 0x4C, 0x03, 0x10])           # 1003 jmp *
LOOP_INIT = pad([0x4C, 0x00, 0x10, 0x60])                       # 1000 jmp *

# Writes outside the tune and a zero-page read that nothing writes.
OUT_OF_BOUNDS = pad([
    0x60,              # 1000  rts
    0xA5, 0x02,        # 1001  play: lda $02
    0x8D, 0x00, 0xC0,  # 1003  sta $c000
    0x8D, 0x02, 0xC0,  # 1006  sta $c002
    0x85, 0x01,        # 1009  sta $01
    0x8D, 0x20, 0xD4,  # 100b  sta $d420
    0x60,              # 100e  rts
])

# A SID register other than pitch or pulse that gets a page number: after relocation
# the two versions differ there.
WRONG_STATE = pad([
    0x60,              # 1000  rts
    0xA9, 0x10,        # 1001  play: lda #>*
    0x8D, 0x18, 0xD4,  # 1003  sta $d418
    0x60,              # 1006  rts
])


# The high byte of a pointer summed from ever more table bytes: every play call adds 64
# of them, so the lists and the constraints over them keep growing for a while.
GROWING_SUMS = pad([
    0x60,              # 1000  rts
    0xEA, 0xEA,        # 1001  nop, nop
    0xA6, 0xFD,        # 1003  play: ldx $fd
    0xA0, 0x40,        # 1005  ldy #$40
    0xA5, 0xFC,        # 1007  loop: lda $fc
    0x18,              # 1009  clc
    0x7D, 0x00, 0x11,  # 100a  adc table,x
    0x85, 0xFC,        # 100d  sta $fc
    0xE8,              # 100f  inx
    0x88,              # 1010  dey
    0xD0, 0xF4,        # 1011  bne loop
    0x86, 0xFD,        # 1013  stx $fd
    0xA0, 0x00,        # 1015  ldy #0
    0xB1, 0xFB,        # 1017  lda ($fb),y
    0x60,              # 1019  rts
    0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA,
    0xA9, 0x10,        # 1020  init: lda #$10
    0x85, 0xFC,        # 1022  sta $fc
    0xA9, 0x00,        # 1024  lda #0
    0x85, 0xFB,        # 1026  sta $fb
    0x85, 0xFD,        # 1028  sta $fd
    0x60,              # 102a  rts
], 0x100, fill=0) + [0] * 0x100  # 1100  table


def seeds():
    yield "minimal", psid(MINIMAL)
    yield "pointer", psid(POINTER, play=0x1009)
    yield "sum", psid(SUM, play=0x1001)
    yield "compare", psid(COMPARE, play=0x1001)
    yield "indirect", psid(INDIRECT, play=0x1001)
    yield "self_modifying", psid(SELF_MODIFYING, play=0x1001)
    yield "decimal_stack", psid(DECIMAL_STACK, play=0x1001)
    yield "brk_play", psid(BRK_PLAY)
    yield "illegal_play", psid(ILLEGAL_PLAY)
    yield "undocumented_play", psid(UNDOCUMENTED_PLAY)
    yield "loop_play", psid(LOOP_PLAY)
    yield "loop_init", psid(LOOP_INIT)
    yield "out_of_bounds", psid(OUT_OF_BOUNDS, play=0x1001)
    yield "wrong_state", psid(WRONG_STATE, play=0x1001)
    # The songs field's high byte picks a low memory ceiling (bit 0) and more play calls
    # (bit 1) in the pipeline target.
    for label, high in (("", 0), ("_low_memory", 1), ("_more_frames", 2), ("_both", 3)):
        yield "growing_sums" + label, psid(GROWING_SUMS, init=0x1020, songs=high << 8 | 1)
        yield "pointer" + label, psid(POINTER, play=0x1009, songs=high << 8 | 1)

    # Extreme addresses and counts.
    yield "load_fff0", psid(MINIMAL, load=0xFFF0, init=0xFFF0, play=0xFFF3)
    yield "load_ff00_wraps", psid(pad(MINIMAL, 0x200), load=0xFF00, init=0xFF00, play=0xFF03)
    yield "load_0100", psid(MINIMAL, load=0x0100, init=0x0100, play=0x0103)
    yield "load_00f0", psid(MINIMAL, load=0x00F0, init=0x00F0, play=0x00F3)
    yield "play_pla_area", psid(MINIMAL, play=0xEA31)
    yield "init_pla_area", psid(MINIMAL, init=0xEA31)
    yield "play_zero_page", psid(MINIMAL, play=0x0080)
    yield "init_zero_page", psid(MINIMAL, init=0x0002)
    yield "play_zero", psid(MINIMAL, play=0)
    yield "init_zero", psid(MINIMAL, init=0)
    yield "play_outside", psid(MINIMAL, play=0x8000)
    yield "songs_0", psid(MINIMAL, songs=0)
    yield "songs_256", psid(MINIMAL, songs=0x100)
    yield "songs_255", psid(POINTER, play=0x1009, songs=255)
    yield "big_program", psid(pad(POINTER, 0x8000), play=0x1009)
    yield "too_big", psid(pad(MINIMAL, 0xF800))

    # Header variants.
    yield "embedded_load", psid(MINIMAL, embedded=0x1000)
    yield "embedded_load_zero", psid(MINIMAL, embedded=0x0000, init=0)
    yield "version_1", psid(MINIMAL, version=1)
    yield "rsid_0801", psid(MINIMAL, magic=b"RSID", load=0x0801, init=0x0801, play=0x0804)
    yield "rsid_07e8", psid(MINIMAL, magic=b"RSID", load=0x07E8, init=0x07E8, play=0x07EB)
    yield "flags_mus", psid(MINIMAL, flags=0x0001)
    yield "flags_basic", psid(MINIMAL, flags=0x0002)
    yield "long_names", psid(MINIMAL, name=b"N" * 32, author=b"A" * 32, released=b"R" * 32)
    yield "header_only", psid([0x60])

    # Options picked by startSong ($10-$11) and speed ($12-$15).
    def options(flags=0, page=0, zp=(0, 0), reloc=(0, 1)):
        return ((reloc[0] << 8 | reloc[1]),
                flags << 24 | page << 16 | zp[0] << 8 | zp[1])

    variants = {
        "force": options(flags=0x01),
        "no_zp_reloc": options(flags=0x02),
        "undocumented": options(flags=0x04),
        "strict_tolerance_0": options(flags=0x18),
        "quiet": options(flags=0x20),
        "verbose_1": options(flags=0x40),
        "verbose_2": options(flags=0x80),
        "verbose_3": options(flags=0xC0),
        "page_c0": options(page=0xC0),
        "page_ff": options(page=0xFF),
        "page_01": options(page=0x01),
        "zp_fb_fc": options(zp=(0xFB, 0xFC)),
        "zp_80_80": options(zp=(0x80, 0x80)),
        "zp_02_ff": options(zp=(0x02, 0xFF)),
        "reloc_10_1f": options(reloc=(0x10, 0x1F)),
        "reloc_20_2f": options(reloc=(0x20, 0x2F)),
    }
    for label, (start_song, speed) in variants.items():
        yield "pointer_" + label, psid(POINTER, play=0x1009, start_song=start_song, speed=speed)
        yield "sum_" + label, psid(SUM, play=0x1001, start_song=start_song, speed=speed)

    if os.path.exists(DEMO):
        with open(DEMO, "rb") as f:
            demo = f.read()
        yield "demo", demo
        for label, (start_song, speed) in variants.items():
            yield "demo_" + label, demo[:0x10] + struct.pack(">HI", start_song, speed) + demo[0x16:]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    count = 0
    for name, data in seeds():
        with open(os.path.join(folder, name + ".sid"), "wb") as f:
            f.write(data)
        count += 1
    print(f"{count} seeds in {folder}")


if __name__ == "__main__":
    main()
