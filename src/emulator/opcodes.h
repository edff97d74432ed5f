// The opcode table of the 6510 as this machine runs it: for each of the 256 opcodes its
// operation, addressing mode and cost in cycles.
//
// The costs are this machine's own, not the chip's: every immediate operand costs 3,
// zero-page stores cost 2, and nothing is charged for crossing a page. The undocumented
// opcodes other than the NOPs are illegal unless the run executes them on request; the
// JAMs and the unstable ones (ill) are illegal always.
#pragma once

#include <array>
#include <cstdint>

namespace emu {

enum class Mode : uint8_t {
  imp,  // implied
  acc,  // accumulator
  imm,  // #imm: the operand byte is the data
  zp,
  zpx,
  zpy,
  abs,
  abx,
  aby,
  izx,  // (zp,X)
  izy,  // (zp),Y
  ind,  // (abs), JMP only
  rel,  // branches
};

enum class Op : uint8_t {
  // documented
  adc, and_, asl, bcc, bcs, beq, bit, bmi, bne, bpl, brk, bvc, bvs, clc, cld, cli, clv, cmp,
  cpx, cpy, dec, dex, dey, eor, inc, inx, iny, jmp, jsr, lda, ldx, ldy, lsr, nop, ora, pha,
  php, pla, plp, rol, ror, rti, rts, sbc, sec, sed, sei, sta, stx, sty, tax, tay, tsx, txa,
  txs, tya,
  // the stable undocumented ones, executed on request; usbc is SBC #imm at $EB, and lxa
  // ($AB) is executed only with the operand $00, the one whose result never depends on
  // the chip (A = X = 0)
  slo, rla, sre, rra, sax, lax, dcp, isc, anc, alr, arr, sbx, lxa, usbc,
  // illegal always: the JAMs and the unstable ones
  ill,
};

struct OpcodeInfo {
  Op op;
  Mode mode;
  uint8_t cost;  // cycles; ADC and SBC add 1 with D set
};

constexpr bool is_undocumented(Op op) { return op >= Op::slo && op <= Op::usbc; }

// A run on request executes them, otherwise they end it like `ill`.
constexpr bool is_illegal_by_default(Op op) { return op == Op::ill || is_undocumented(op); }

constexpr int mode_length(Mode mode) {
  switch (mode) {
    case Mode::imp:
    case Mode::acc:
      return 1;
    case Mode::abs:
    case Mode::abx:
    case Mode::aby:
    case Mode::ind:
      return 3;
    default:
      return 2;
  }
}

namespace opcode_cells {
using enum Op;
using enum Mode;

// clang-format off
constexpr std::array<OpcodeInfo, 256> table = {{
//          x0           x1           x2           x3           x4           x5           x6           x7           x8           x9           xA           xB           xC           xD           xE           xF
/* 0x */ {brk,imp,7}, {ora,izx,6}, {ill,imp,0}, {slo,izx,8}, {nop,zp,3},  {ora,zp,3},  {asl,zp,5},  {slo,zp,5},  {php,imp,3}, {ora,imm,3}, {asl,acc,2}, {anc,imm,3}, {nop,abs,4}, {ora,abs,4}, {asl,abs,6}, {slo,abs,6},
/* 1x */ {bpl,rel,2}, {ora,izy,5}, {ill,imp,0}, {slo,izy,8}, {nop,zpx,3}, {ora,zpx,4}, {asl,zpx,6}, {slo,zpx,6}, {clc,imp,2}, {ora,aby,4}, {nop,imp,2}, {slo,aby,7}, {nop,abx,4}, {ora,abx,4}, {asl,abx,7}, {slo,abx,7},
/* 2x */ {jsr,abs,6}, {and_,izx,6},{ill,imp,0}, {rla,izx,8}, {bit,zp,3},  {and_,zp,3}, {rol,zp,5},  {rla,zp,5},  {plp,imp,4}, {and_,imm,3},{rol,acc,2}, {anc,imm,3}, {bit,abs,4}, {and_,abs,4},{rol,abs,6}, {rla,abs,6},
/* 3x */ {bmi,rel,2}, {and_,izy,5},{ill,imp,0}, {rla,izy,8}, {nop,zpx,4}, {and_,zpx,4},{rol,zpx,6}, {rla,zpx,6}, {sec,imp,2}, {and_,aby,4},{nop,imp,2}, {rla,aby,7}, {nop,abx,4}, {and_,abx,4},{rol,abx,7}, {rla,abx,7},
/* 4x */ {rti,imp,6}, {eor,izx,6}, {ill,imp,0}, {sre,izx,8}, {nop,zp,2},  {eor,zp,3},  {lsr,zp,5},  {sre,zp,5},  {pha,imp,3}, {eor,imm,3}, {lsr,acc,2}, {alr,imm,3}, {jmp,abs,3}, {eor,abs,4}, {lsr,abs,6}, {sre,abs,6},
/* 5x */ {bvc,rel,2}, {eor,izy,5}, {ill,imp,0}, {sre,izy,8}, {nop,zpx,2}, {eor,zpx,4}, {lsr,zpx,6}, {sre,zpx,6}, {cli,imp,2}, {eor,aby,4}, {nop,imp,3}, {sre,aby,7}, {nop,abx,2}, {eor,abx,4}, {lsr,abx,7}, {sre,abx,7},
/* 6x */ {rts,imp,6}, {adc,izx,6}, {ill,imp,0}, {rra,izx,8}, {nop,zp,3},  {adc,zp,3},  {ror,zp,5},  {rra,zp,5},  {pla,imp,4}, {adc,imm,3}, {ror,acc,2}, {arr,imm,3}, {jmp,ind,5}, {adc,abs,4}, {ror,abs,6}, {rra,abs,6},
/* 7x */ {bvs,rel,2}, {adc,izy,5}, {ill,imp,0}, {rra,izy,8}, {nop,zpx,4}, {adc,zpx,4}, {ror,zpx,6}, {rra,zpx,6}, {sei,imp,2}, {adc,aby,4}, {nop,imp,4}, {rra,aby,7}, {nop,abx,6}, {adc,abx,4}, {ror,abx,7}, {rra,abx,7},
/* 8x */ {nop,imm,2}, {sta,izx,6}, {nop,imm,2}, {sax,izx,6}, {sty,zp,2},  {sta,zp,2},  {stx,zp,2},  {sax,zp,2},  {dey,imp,2}, {nop,imm,2}, {txa,imp,2}, {ill,imp,0}, {sty,abs,4}, {sta,abs,4}, {stx,abs,4}, {sax,abs,4},
/* 9x */ {bcc,rel,2}, {sta,izy,6}, {ill,imp,0}, {ill,imp,0}, {sty,zpx,4}, {sta,zpx,4}, {stx,zpy,4}, {sax,zpy,4}, {tya,imp,2}, {sta,aby,5}, {txs,imp,2}, {ill,imp,0}, {ill,imp,0}, {sta,abx,5}, {ill,imp,0}, {ill,imp,0},
/* Ax */ {ldy,imm,3}, {lda,izx,6}, {ldx,imm,3}, {lax,izx,6}, {ldy,zp,3},  {lda,zp,3},  {ldx,zp,3},  {lax,zp,3},  {tay,imp,2}, {lda,imm,3}, {tax,imp,2}, {lxa,imm,3}, {ldy,abs,4}, {lda,abs,4}, {ldx,abs,4}, {lax,abs,4},
/* Bx */ {bcs,rel,2}, {lda,izy,5}, {ill,imp,0}, {lax,izy,5}, {ldy,zpx,4}, {lda,zpx,4}, {ldx,zpy,4}, {lax,zpy,4}, {clv,imp,2}, {lda,aby,4}, {tsx,imp,2}, {ill,imp,0}, {ldy,abx,4}, {lda,abx,4}, {ldx,aby,4}, {lax,aby,4},
/* Cx */ {cpy,imm,3}, {cmp,izx,6}, {nop,imm,2}, {dcp,izx,8}, {cpy,zp,3},  {cmp,zp,3},  {dec,zp,5},  {dcp,zp,5},  {iny,imp,2}, {cmp,imm,3}, {dex,imp,2}, {sbx,imm,3}, {cpy,abs,4}, {cmp,abs,4}, {dec,abs,6}, {dcp,abs,6},
/* Dx */ {bne,rel,2}, {cmp,izy,5}, {ill,imp,0}, {dcp,izy,8}, {nop,zpx,2}, {cmp,zpx,4}, {dec,zpx,6}, {dcp,zpx,6}, {cld,imp,2}, {cmp,aby,4}, {nop,imp,3}, {dcp,aby,7}, {nop,abx,2}, {cmp,abx,4}, {dec,abx,7}, {dcp,abx,7},
/* Ex */ {cpx,imm,3}, {sbc,izx,6}, {nop,imm,2}, {isc,izx,8}, {cpx,zp,3},  {sbc,zp,3},  {inc,zp,5},  {isc,zp,5},  {inx,imp,2}, {sbc,imm,3}, {nop,imp,2}, {usbc,imm,3},{cpx,abs,4}, {sbc,abs,4}, {inc,abs,6}, {isc,abs,6},
/* Fx */ {beq,rel,2}, {sbc,izy,5}, {ill,imp,0}, {isc,izy,8}, {nop,zpx,2}, {sbc,zpx,4}, {inc,zpx,6}, {isc,zpx,6}, {sed,imp,2}, {sbc,aby,4}, {nop,imp,4}, {isc,aby,7}, {nop,abx,2}, {sbc,abx,4}, {inc,abx,7}, {isc,abx,7},
}};
// clang-format on

}  // namespace opcode_cells

inline constexpr const std::array<OpcodeInfo, 256>& opcode_table = opcode_cells::table;

namespace opcode_checks {
constexpr int count(bool (*pick)(uint8_t)) {
  int n = 0;
  for (int i = 0; i < 256; ++i) n += pick(static_cast<uint8_t>(i));
  return n;
}
constexpr bool documented(uint8_t o) {
  return opcode_table[o].op != Op::nop ? !is_illegal_by_default(opcode_table[o].op) : o == 0xea;
}
constexpr bool undocumented_nop(uint8_t o) { return opcode_table[o].op == Op::nop && o != 0xea; }
constexpr bool illegal(uint8_t o) { return is_illegal_by_default(opcode_table[o].op); }
constexpr bool stable_undocumented(uint8_t o) { return is_undocumented(opcode_table[o].op); }
static_assert(count(documented) == 151);
static_assert(count(undocumented_nop) == 27);
static_assert(count(illegal) == 78);
static_assert(count(stable_undocumented) == 59);  // with LXA
}  // namespace opcode_checks

}  // namespace emu
