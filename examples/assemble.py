#!/usr/bin/env python3
"""Two-pass assembler for the example tune: reads demo.asm, writes demo.lst and demo.sid.

It knows the documented 6502 instructions, labels ("name:"), equates ("name = expr"),
the origin ("* = expr"), .byte and .word, and expressions of numbers ($hex, %binary,
decimal), symbols and "*" joined by + and -, with a leading < or > taking the low or
high byte of the whole expression. Operands whose value is known below $100 in the
first pass use zero-page modes; forward references get absolute ones, and the second
pass keeps every size the first pass chose. The PSID v2 header is built here, with the
entry points taken from the labels entry_init and entry_play.

Usage: python3 examples/assemble.py [source.asm]   (default: demo.asm beside this script)
"""

import os
import re
import struct
import sys

# Header fields of the tune this script builds.
SID_NAME = "Demo Tune"
SID_AUTHOR = "tunemover developers"
SID_RELEASED = "2026 tunemover"
SID_SONGS = 2
SID_START_SONG = 1
SID_FLAGS = 0x0014  # PAL, 6581

ALU = ("imm", "zp", "zpx", "abs", "absx", "absy", "indx", "indy")
SHIFT = ("acc", "zp", "zpx", "abs", "absx")


def modes(names, codes):
    return dict(zip(names, codes))


OPCODES = {
    "adc": modes(ALU, (0x69, 0x65, 0x75, 0x6D, 0x7D, 0x79, 0x61, 0x71)),
    "and": modes(ALU, (0x29, 0x25, 0x35, 0x2D, 0x3D, 0x39, 0x21, 0x31)),
    "cmp": modes(ALU, (0xC9, 0xC5, 0xD5, 0xCD, 0xDD, 0xD9, 0xC1, 0xD1)),
    "eor": modes(ALU, (0x49, 0x45, 0x55, 0x4D, 0x5D, 0x59, 0x41, 0x51)),
    "lda": modes(ALU, (0xA9, 0xA5, 0xB5, 0xAD, 0xBD, 0xB9, 0xA1, 0xB1)),
    "ora": modes(ALU, (0x09, 0x05, 0x15, 0x0D, 0x1D, 0x19, 0x01, 0x11)),
    "sbc": modes(ALU, (0xE9, 0xE5, 0xF5, 0xED, 0xFD, 0xF9, 0xE1, 0xF1)),
    "sta": modes(ALU[1:], (0x85, 0x95, 0x8D, 0x9D, 0x99, 0x81, 0x91)),
    "asl": modes(SHIFT, (0x0A, 0x06, 0x16, 0x0E, 0x1E)),
    "lsr": modes(SHIFT, (0x4A, 0x46, 0x56, 0x4E, 0x5E)),
    "rol": modes(SHIFT, (0x2A, 0x26, 0x36, 0x2E, 0x3E)),
    "ror": modes(SHIFT, (0x6A, 0x66, 0x76, 0x6E, 0x7E)),
    "dec": modes(SHIFT[1:], (0xC6, 0xD6, 0xCE, 0xDE)),
    "inc": modes(SHIFT[1:], (0xE6, 0xF6, 0xEE, 0xFE)),
    "ldx": modes(("imm", "zp", "zpy", "abs", "absy"), (0xA2, 0xA6, 0xB6, 0xAE, 0xBE)),
    "ldy": modes(("imm", "zp", "zpx", "abs", "absx"), (0xA0, 0xA4, 0xB4, 0xAC, 0xBC)),
    "stx": modes(("zp", "zpy", "abs"), (0x86, 0x96, 0x8E)),
    "sty": modes(("zp", "zpx", "abs"), (0x84, 0x94, 0x8C)),
    "cpx": modes(("imm", "zp", "abs"), (0xE0, 0xE4, 0xEC)),
    "cpy": modes(("imm", "zp", "abs"), (0xC0, 0xC4, 0xCC)),
    "bit": modes(("zp", "abs"), (0x24, 0x2C)),
    "jmp": modes(("abs", "ind"), (0x4C, 0x6C)),
    "jsr": {"abs": 0x20},
}
for name, code in (("bpl", 0x10), ("bmi", 0x30), ("bvc", 0x50), ("bvs", 0x70),
                   ("bcc", 0x90), ("bcs", 0xB0), ("bne", 0xD0), ("beq", 0xF0)):
    OPCODES[name] = {"rel": code}
for name, code in (("brk", 0x00), ("clc", 0x18), ("cld", 0xD8), ("cli", 0x58),
                   ("clv", 0xB8), ("dex", 0xCA), ("dey", 0x88), ("inx", 0xE8),
                   ("iny", 0xC8), ("nop", 0xEA), ("pha", 0x48), ("php", 0x08),
                   ("pla", 0x68), ("plp", 0x28), ("rti", 0x40), ("rts", 0x60),
                   ("sec", 0x38), ("sed", 0xF8), ("sei", 0x78), ("tax", 0xAA),
                   ("tay", 0xA8), ("tsx", 0xBA), ("txa", 0x8A), ("txs", 0x9A),
                   ("tya", 0x98)):
    OPCODES[name] = {"imp": code}

OPERAND_SIZE = {"imp": 0, "acc": 0, "imm": 1, "zp": 1, "zpx": 1, "zpy": 1, "rel": 1,
                "indx": 1, "indy": 1, "abs": 2, "absx": 2, "absy": 2, "ind": 2}

LABEL_RE = re.compile(r"^([A-Za-z_]\w*):\s*(.*)$")
EQUATE_RE = re.compile(r"^([A-Za-z_]\w*|\*)\s*=\s*(.+)$")
TOKEN_RE = re.compile(r"\s*(\$[0-9A-Fa-f]+|%[01]+|\d+|[A-Za-z_]\w*|\*|[-+])")


class AsmError(Exception):
    pass


class Assembler:
    def __init__(self):
        self.symbols = {}
        self.modes = {}  # line number -> addressing mode chosen in the first pass
        self.pc = None
        self.final = False
        self.defined = set()  # names defined so far in the current pass

    def value(self, text):
        """Value of an expression, or None while a symbol is still unknown (first pass)."""
        text = text.strip()
        part = None
        if text[:1] in "<>":
            part, text = text[0], text[1:]
        pos, total, sign, unknown, expect_term = 0, 0, 1, False, True
        while pos < len(text):
            m = TOKEN_RE.match(text, pos)
            if not m:
                raise AsmError("bad expression '%s'" % text)
            tok, pos = m.group(1), m.end()
            if tok in ("+", "-"):
                if expect_term:
                    raise AsmError("bad expression '%s'" % text)
                sign, expect_term = (1 if tok == "+" else -1), True
                continue
            if not expect_term:
                raise AsmError("bad expression '%s'" % text)
            if tok.startswith("$"):
                term = int(tok[1:], 16)
            elif tok.startswith("%"):
                term = int(tok[1:], 2)
            elif tok.isdigit():
                term = int(tok)
            elif tok == "*":
                term = self.pc
            elif tok in self.symbols:
                term = self.symbols[tok]
            elif self.final:
                raise AsmError("undefined symbol '%s'" % tok)
            else:
                term, unknown = 0, True
            total += sign * term
            expect_term = False
        if expect_term:
            raise AsmError("bad expression '%s'" % text)
        if unknown:
            return None
        if part == "<":
            return total & 0xFF
        if part == ">":
            return (total >> 8) & 0xFF
        return total

    def need(self, text):
        v = self.value(text)
        return 0 if v is None else v

    def size_mode(self, expr, short, long, table):
        """Zero-page form when the value is already known to fit and the mode exists."""
        v = self.value(expr)
        return short if v is not None and 0 <= v <= 0xFF and short in table else long

    def instruction(self, lineno, mnemonic, operand):
        table = OPCODES.get(mnemonic)
        if table is None:
            raise AsmError("unknown instruction '%s'" % mnemonic)
        op = operand.replace(" ", "")
        low = op.lower()
        expr = None
        if op == "" or low == "a":
            mode = "acc" if "acc" in table else "imp"
        elif op.startswith("#"):
            mode, expr = "imm", op[1:]
        elif low.startswith("(") and low.endswith("),y"):
            mode, expr = "indy", op[1:-3]
        elif low.startswith("(") and low.endswith(",x)"):
            mode, expr = "indx", op[1:-3]
        elif op.startswith("(") and op.endswith(")"):
            mode, expr = "ind", op[1:-1]
        elif low.endswith(",x") or low.endswith(",y"):
            reg, expr = low[-1], op[:-2]
            mode = self.modes.get(lineno) or self.size_mode(expr, "zp" + reg, "abs" + reg, table)
        elif "rel" in table:
            mode, expr = "rel", op
        else:
            expr = op
            mode = self.modes.get(lineno) or self.size_mode(expr, "zp", "abs", table)
        if mode not in table:
            raise AsmError("'%s' has no %s mode" % (mnemonic, mode))
        self.modes[lineno] = mode
        out = [table[mode]]
        size = OPERAND_SIZE[mode]
        if mode == "rel":
            target = self.value(expr)
            dist = 0 if target is None else target - (self.pc + 2)
            if self.final and not -128 <= dist <= 127:
                raise AsmError("branch out of range")
            out.append(dist & 0xFF)
        elif size == 1:
            v = self.need(expr)
            if self.final and not 0 <= v <= 0xFF:
                raise AsmError("operand $%x does not fit in a byte" % v)
            out.append(v & 0xFF)
        elif size == 2:
            v = self.need(expr) & 0xFFFF
            out += [v & 0xFF, v >> 8]
        return out

    def data(self, directive, args):
        out = []
        for item in args.split(","):
            v = self.need(item)
            if directive == ".byte":
                if self.final and not -128 <= v <= 0xFF:
                    raise AsmError("value $%x does not fit in a byte" % v)
                out.append(v & 0xFF)
            else:
                out += [v & 0xFF, (v >> 8) & 0xFF]
        return out

    def line(self, lineno, text):
        """Assembles one line; returns (address, bytes, equate value or None)."""
        code = text.split(";", 1)[0].strip()
        if not code:
            return None, [], None
        m = EQUATE_RE.match(code)
        if m:
            name, v = m.group(1), self.value(m.group(2))
            if name == "*":
                if v is None:
                    raise AsmError("origin must be known in the first pass")
                self.pc = v
                return None, [], v
            if v is not None:
                self.define(name, v)
            return None, [], v
        m = LABEL_RE.match(code)
        if m:
            if self.pc is None:
                raise AsmError("label before the origin")
            self.define(m.group(1), self.pc)
            code = m.group(2)
            if not code:
                return self.pc, [], None
        if self.pc is None:
            raise AsmError("code before the origin")
        word, _, rest = code.partition(" ")
        word = word.lower()
        if word in (".byte", ".word"):
            out = self.data(word, rest)
        else:
            out = self.instruction(lineno, word, rest.strip())
        address = self.pc
        self.pc += len(out)
        return address, out, None

    def define(self, name, v):
        if name in self.defined:
            raise AsmError("symbol '%s' defined twice" % name)
        self.defined.add(name)
        self.symbols[name] = v

    def run(self, lines, path):
        results = []
        for final in (False, True):
            self.final, self.pc, results, self.defined = final, None, [], set()
            for lineno, text in enumerate(lines, 1):
                try:
                    results.append(self.line(lineno, text))
                except AsmError as e:
                    print("%s:%d: %s" % (path, lineno, e))
                    sys.exit(1)
        return results


def listing(lines, results):
    out = []
    for text, (address, data, equ) in zip(lines, results):
        src = text.rstrip()
        if equ is not None:
            out.append("      = %04x        %s" % (equ, src))
            continue
        if address is None:
            out.append("%-20s%s" % ("", src) if src else "")
            continue
        chunks = [data[i:i + 4] for i in range(0, len(data), 4)] or [[]]
        for i, chunk in enumerate(chunks):
            hexes = " ".join("%02x" % b for b in chunk)
            left = "%04x  %-11s   " % (address + 4 * i, hexes)
            out.append((left + src) if i == 0 else left.rstrip())
    return "\n".join(out) + "\n"


def psid_header(load, init, play):
    def text(s):
        return s.encode("ascii").ljust(32, b"\0")

    return (b"PSID" + struct.pack(">HHHHHHHI", 2, 0x7C, load, init, play, SID_SONGS,
                                  SID_START_SONG, 0)
            + text(SID_NAME) + text(SID_AUTHOR) + text(SID_RELEASED)
            + struct.pack(">HBBH", SID_FLAGS, 0, 0, 0))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "demo.asm")
    with open(src) as f:
        lines = f.read().splitlines()
    asm = Assembler()
    results = asm.run(lines, src)

    image = {}
    for address, data, _ in results:
        for i, b in enumerate(data):
            image[address + i] = b
    if not image:
        print("%s: no code" % src)
        sys.exit(1)
    start, end = min(image), max(image)
    if len(image) != end - start + 1:
        print("%s: the code has gaps" % src)
        sys.exit(1)
    program = bytes(image[a] for a in range(start, end + 1))
    for entry in ("entry_init", "entry_play"):
        if entry not in asm.symbols:
            print("%s: label %s missing" % (src, entry))
            sys.exit(1)

    stem = os.path.splitext(src)[0]
    with open(stem + ".lst", "w") as f:
        f.write(listing(lines, results))
    with open(stem + ".sid", "wb") as f:
        f.write(psid_header(start, asm.symbols["entry_init"], asm.symbols["entry_play"]))
        f.write(program)
    print("%s.sid: $%04x-$%04x, %d bytes" % (os.path.relpath(stem), start, end, len(program)))


if __name__ == "__main__":
    main()
