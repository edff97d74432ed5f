// The 6510 run loop: the processor state of one run, the addressing modes and operations
// of the opcode table, and the per-instruction skeleton that composes them into one
// handler per opcode. The handlers are threaded by computed goto (run.h).
//
// Where this machine parts from the chip, it does so on purpose: the order of steps
// within an instruction is fixed (it decides what self-modifying code sees, and what is
// flagged and marked when a run stops at an instruction), BRK ends the run, the stack
// counts as empty at S = $FF, P is pushed and pulled unchanged, JMP ($xxFF) reads its
// high byte from the next page, and decimal ADC/SBC use a simplified rule for V.
//
// The provenance work (lists of A, X, Y and the program counter's page, the address
// rules, opcode marking) is woven into the same handlers through the run's provenance
// policy; with NoProvenance every list is empty and the plain loop does no list work.
#pragma once

#include <cstdint>

#include "emulator/machine.h"
#include "emulator/opcodes.h"
#include "emulator/provenance.h"

#define TM_INLINE [[gnu::always_inline]] inline

namespace emu {

// The memory of a plain machine: every address is RAM, read and written as it is. A
// machine model of a layer above (the C64's banks and chips) takes its place for the runs
// that need one; it provides `read`, `code`, `write` and `rom_code` (see c64/memory.h).
struct FlatMemory {
  static constexpr bool io = false;
};

// Compile-time choices of a run: the provenance policy, the stable undocumented
// opcodes, (for benchmarks only) counting of executed instructions and cycles, and the
// memory: flat, or a machine model whose reads and writes reach its chips and banks.
template <class Provenance, bool Undocumented, bool Counting = false, class Memory = FlatMemory>
struct RunConfig {
  using provenance = Provenance;
  using memory = Memory;
  static constexpr bool tracking = Provenance::tracking;
  static constexpr bool undocumented = Undocumented;
  static constexpr bool counting = Counting;
  static constexpr bool io = Memory::io;
};

// Processor state of one run. P is kept unpacked: N and Z share `nz`, the last result as
// most instructions leave it (N is set when bit 7 or bit 8 is, Z when the low byte is 0:
// one store sets both), V is `v` ($40 or 0), C is `carry` (1 or 0); `other` holds bit 5,
// B, D and I.
template <class Config>
struct Cpu {
  static constexpr bool tracking = Config::tracking;
  static constexpr bool undocumented = Config::undocumented;
  static constexpr bool io = Config::io;

  Machine& m;
  // A copy, so that what the policy keeps (table pointers, the range) can stay in
  // registers: no store into the machine's memory can change a local.
  typename Config::provenance prov;
  int budget;
  uint16_t pc;
  uint8_t opcode;  // fetched by the previous instruction's next-opcode fetch
  uint8_t a, x, y, s;
  uint16_t nz;
  uint8_t v, carry, other;
  SourceList a_sources = nullptr, x_sources = nullptr, y_sources = nullptr,
             pc_sources = nullptr;
  RunResult result = RunResult::returned;
  uint16_t stop_pc = 0;
  uint64_t instructions = 0, cycles = 0;  // counted only by counting configurations
  int start_budget = 0;                   // kept only with I/O

  // --- P ---
  TM_INLINE void set_nz(uint8_t value) { nz = value; }
  // N and Z apart (bit 8 carries an N that the low byte can't, beside a set Z).
  TM_INLINE void set_n_z(bool negative, bool zero) {
    nz = static_cast<uint16_t>((negative ? 0x100 : 0) | (zero ? 0 : 1));
  }
  TM_INLINE bool negative() const { return nz & 0x180; }
  TM_INLINE bool zero() const { return (nz & 0xff) == 0; }
  TM_INLINE uint8_t status() const {
    return static_cast<uint8_t>((negative() ? 0x80 : 0) | v | other | (zero() ? 0x02 : 0) | carry);
  }
  TM_INLINE void set_status(uint8_t p) {
    set_n_z(p & 0x80, p & 0x02), v = p & 0x40, carry = p & 0x01, other = p & 0x3c;
  }
  TM_INLINE bool decimal() const { return other & 0x08; }

  // --- lists: constant empty without tracking, so the plain loop never touches them ---
  TM_INLINE SourceList list(uint16_t address) const {
    if constexpr (tracking) {
      // A ROM's bytes are no program bytes, whatever the RAM beneath holds.
      if constexpr (Config::io)
        if (Config::memory::rom_code(m, address)) [[unlikely]] return nullptr;
      return m.sources[address];
    }
    return nullptr;
  }
  TM_INLINE void mark(SourceList sources) const {
    if constexpr (tracking)
      if (sources) prov.mark_static(sources);
  }
  // Marks the list of the cell at `address`, checking what is known of it first.
  TM_INLINE void mark_cell(uint16_t address) const {
    if constexpr (tracking) {
      if constexpr (Config::io)
        if (Config::memory::rom_code(m, address)) [[unlikely]] return;
      prov.mark_cell(m, address);
    }
  }
  // A use of `address` whose low and high byte are the operand bytes at `at` and `at + 1`.
  TM_INLINE void use_operand_address(uint16_t address, uint16_t at, SourceList index) const {
    if constexpr (tracking) {
      if constexpr (Config::io)
        if (Config::memory::rom_code(m, at)) [[unlikely]] return prov.use_address(address, nullptr, index, nullptr);
      prov.use_operand_address(m, address, at, index);
    }
  }
  TM_INLINE void use_address(uint16_t address, SourceList lo, SourceList index,
                             SourceList hi) const {
    if constexpr (tracking) prov.use_address(address, lo, index, hi);
  }
  TM_INLINE void use_zp_address(SourceList base, SourceList index, uint8_t address) const {
    if constexpr (tracking) prov.use_zp_address(base, index, address);
  }
  TM_INLINE void note_comparison(uint8_t value1, SourceList list1, uint8_t value2,
                                 SourceList list2) const {
    if constexpr (tracking) prov.note_comparison(value1, list1, value2, list2);
  }
  // The list of A's AND (`keep`) or ORA/EOR with `value`: empty, unless the policy finds
  // A to be a page with bits added that no move can carry into, or a page kept whole.
  TM_INLINE SourceList page_bits_list(bool keep, uint8_t a, SourceList a_sources, uint8_t value) const {
    if constexpr (tracking) return prov.page_bits_list(keep, a, a_sources, value);
    return nullptr;
  }
  // The list of a sum: the operand's offsets added in front of `sum`.
  TM_INLINE SourceList merge(SourceList sum, SourceList operand) const {
    if constexpr (tracking) return prov.merge(sum, operand);
    return sum;
  }

  // --- memory: every read flags the read map, every write the written map ---
  // The byte at `address` as the processor fetches code.
  TM_INLINE uint8_t code_byte(uint16_t address) const {
    if constexpr (Config::io) return Config::memory::code(m, address);
    return m.contents[address];
  }
  TM_INLINE uint8_t operand() {
    const uint8_t byte = code_byte(pc);
    m.read_map[pc] = 1;
    ++pc;
    return byte;
  }
  TM_INLINE uint8_t read(uint16_t address) {
    m.read_map[address] = 1;
    if constexpr (Config::io) return Config::memory::read(*this, address);
    return m.contents[address];
  }
  // The cycle the clock has reached at the start of the instruction (with a machine model).
  uint64_t io_cycle() const { return m.video.cycle + static_cast<uint64_t>(start_budget - budget); }
  TM_INLINE void store(uint16_t address, uint8_t value, SourceList sources) {
    write(address, value);
    if constexpr (tracking) set_list(m, address, sources);
  }
  // A write that keeps the cell's list (increments and decrements).
  TM_INLINE void modify(uint16_t address, uint8_t value) { write(address, value); }
  TM_INLINE void write(uint16_t address, uint8_t value) {
    if constexpr (Config::io)
      Config::memory::write(*this, address, value);
    else
      m.contents[address] = value;
    m.written_map[address] = 1;
  }
  // The next-opcode fetch: flag, mark, and step past it.
  TM_INLINE void fetch_next() {
    m.read_map[pc] = 1;
    mark_cell(pc);  // writes no memory, so the opcode read after it is the same
    opcode = code_byte(pc);
    ++pc;
  }
  TM_INLINE void jump(uint16_t target) {
    pc = target;
    fetch_next();
  }

  // --- stack: no map flags ---
  TM_INLINE void push(uint8_t value, SourceList sources) {
    m.contents[0x100 | s] = value;
    if constexpr (tracking) set_list(m, static_cast<uint16_t>(0x100 | s), sources);
    --s;
  }
  // Writes the byte `depth` below where the next push goes, leaving S.
  TM_INLINE void put_on_stack(uint8_t depth, uint8_t value, SourceList sources) {
    const auto at = static_cast<uint16_t>(0x100 | static_cast<uint8_t>(s - depth));
    m.contents[at] = value;
    if constexpr (tracking) set_list(m, at, sources);
  }
  // Steps S onto the next byte to pull and returns its address.
  TM_INLINE uint16_t pull() { return static_cast<uint16_t>(0x100 | ++s); }

  // --- budget ---
  TM_INLINE bool affords(int cost) const { return budget >= cost; }
  TM_INLINE void charge(int cost) {
    budget -= cost;
    if constexpr (Config::counting) ++instructions, cycles += static_cast<unsigned>(cost);
  }
  // With a machine model: whether the instruction just made has cleared I while an IRQ
  // waits for it (Machine::Video::irq_waiting), which the run then stops for.
  TM_INLINE bool irq_let_in() const {
    if (!(other & 0x04) && m.video.irq_waiting) [[unlikely]] {
      m.video.irq_waiting = false;
      return true;
    }
    return false;
  }
  // Ends the run; `back` is how far PC has moved past the stopping instruction's opcode.
  TM_INLINE bool stop(RunResult code, uint8_t op, int back) {
    result = code;
    stop_pc = static_cast<uint16_t>(pc - back);
    opcode = op;
    return true;
  }

  // --- sums: ADC adds the operand and C, SBC the operand's complement and C ---
  // Binary: SBC adds the one's complement. The lists are the caller's business.
  template <bool Subtract>
  TM_INLINE void add_binary(uint8_t operand) {
    const uint8_t value = Subtract ? static_cast<uint8_t>(~operand) : operand;
    const unsigned sum = a + value + carry;
    v = (~(a ^ value) & (a ^ sum) & 0x80) ? 0x40 : 0;
    carry = static_cast<uint8_t>(sum >> 8);
    a = static_cast<uint8_t>(sum);
    set_nz(a);
  }
  // Decimal, for every operation that sums with D set: SBC adds the nine's complement,
  // and the addition runs on nibbles; N, Z and V come from the uncut sum, and V from a
  // rule of this machine's own: clear only when A and the added value differ in bit 7
  // and the sum differs from A there. A decimal sum carries no sources.
  template <bool Subtract>
  TM_INLINE void add_decimal(uint8_t operand) {
    const uint8_t value = Subtract ? static_cast<uint8_t>(0x99 - operand) : operand;
    unsigned lo = (a & 0x0fu) + (value & 0x0fu) + carry;
    unsigned hi = (a & 0xf0u) + (value & 0xf0u);
    if (lo > 9) lo -= 10, hi += 0x10;
    uint8_t carry_out = 0;
    if (hi > 0x9f) hi -= 0xa0, carry_out = 1;
    const unsigned sum = (lo & 0x0f) | hi;
    v = (((a ^ value) & 0x80) && ((sum ^ a) & 0x80)) ? 0 : 0x40;
    set_n_z(sum & 0x80, sum == 0);
    carry = carry_out;
    a = static_cast<uint8_t>(sum);
    a_sources = nullptr;
  }
  // A sum in the mode D selects, of an operand that has no list (RRA, ISC): a binary one
  // leaves A's list as it is.
  template <bool Subtract>
  TM_INLINE void add(uint8_t operand) {
    if (decimal())
      add_decimal<Subtract>(operand);
    else
      add_binary<Subtract>(operand);
  }
  TM_INLINE void compare(uint8_t reg, uint8_t value) {
    carry = reg >= value;
    set_nz(static_cast<uint8_t>(reg - value));
  }
};

// --- step 2: operand bytes, effective address, address rules of the mode ---
template <Mode M, class C>
TM_INLINE uint16_t effective_address(C& cpu) {
  using enum Mode;
  if constexpr (M == imp || M == acc || M == rel || M == ind) {
    return 0;
  } else if constexpr (M == imm) {
    return cpu.pc++;  // the data is the operand byte, read by the operation itself
  } else if constexpr (M == zp || M == zpx || M == zpy) {
    const uint16_t at = cpu.pc;
    uint8_t address = cpu.operand();
    SourceList index = nullptr;
    if constexpr (M == zpx) address = static_cast<uint8_t>(address + cpu.x), index = cpu.x_sources;
    if constexpr (M == zpy) address = static_cast<uint8_t>(address + cpu.y), index = cpu.y_sources;
    cpu.use_zp_address(cpu.list(at), index, address);
    return address;
  } else if constexpr (M == abs || M == abx || M == aby) {
    const uint16_t at = cpu.pc;
    const uint8_t lo = cpu.operand();
    const uint8_t hi = cpu.operand();
    uint16_t address = static_cast<uint16_t>(hi << 8 | lo);
    SourceList index = nullptr;
    if constexpr (M == abx) address = static_cast<uint16_t>(address + cpu.x), index = cpu.x_sources;
    if constexpr (M == aby) address = static_cast<uint16_t>(address + cpu.y), index = cpu.y_sources;
    cpu.use_operand_address(address, at, index);
    return address;
  } else if constexpr (M == izx) {
    // The pointer wraps within the zero page.
    const uint16_t at = cpu.pc;
    const uint8_t p = static_cast<uint8_t>(cpu.operand() + cpu.x);
    const uint8_t p1 = static_cast<uint8_t>(p + 1);
    const uint16_t address = static_cast<uint16_t>(cpu.read(p1) << 8 | cpu.read(p));
    cpu.use_zp_address(cpu.list(at), cpu.x_sources, p);
    cpu.use_zp_address(cpu.list(at), cpu.x_sources, p1);
    cpu.use_address(address, cpu.list(p), nullptr, cpu.list(p1));
    return address;
  } else {
    static_assert(M == izy);
    const uint16_t at = cpu.pc;
    const uint8_t p = cpu.operand();
    const uint8_t p1 = static_cast<uint8_t>(p + 1);
    const uint16_t pointer = static_cast<uint16_t>(cpu.read(p1) << 8 | cpu.read(p));
    const uint16_t address = static_cast<uint16_t>(pointer + cpu.y);
    cpu.use_zp_address(cpu.list(at), nullptr, p);
    cpu.use_zp_address(cpu.list(at), nullptr, p1);
    cpu.use_address(address, cpu.list(p), cpu.y_sources, cpu.list(p1));
    return address;
  }
}

// --- step 4: the data read and the results, with the list effect ---
// One function per kind of operation; `ea` is the effective address (the operand byte's
// own address in immediate mode). The undocumented opcodes are built from the cores of
// the documented ones, so that they follow the same list principles.

// Loads and transfers copy the list with the value; stores store it with the value.
template <Op O, class C>
TM_INLINE void load(C& cpu, uint16_t ea) {
  using enum Op;
  const uint8_t value = cpu.read(ea);
  cpu.set_nz(value);
  const SourceList sources = cpu.list(ea);
  if constexpr (O == lda || O == lax) cpu.a = value, cpu.a_sources = sources;
  if constexpr (O == ldx || O == lax) cpu.x = value, cpu.x_sources = sources;
  if constexpr (O == ldy) cpu.y = value, cpu.y_sources = sources;
}

template <Op O, class C>
TM_INLINE void store_register(C& cpu, uint16_t ea) {
  using enum Op;
  if constexpr (O == sta) cpu.store(ea, cpu.a, cpu.a_sources);
  if constexpr (O == stx) cpu.store(ea, cpu.x, cpu.x_sources);
  if constexpr (O == sty) cpu.store(ea, cpu.y, cpu.y_sources);
  if constexpr (O == sax) cpu.store(ea, cpu.a & cpu.x, nullptr);  // a value of AND
}

// S carries no list: TSX gives X none, TXS makes X's sources static.
template <Op O, class C>
TM_INLINE void transfer(C& cpu) {
  using enum Op;
  if constexpr (O == tax) cpu.x = cpu.a, cpu.set_nz(cpu.x), cpu.x_sources = cpu.a_sources;
  if constexpr (O == tay) cpu.y = cpu.a, cpu.set_nz(cpu.y), cpu.y_sources = cpu.a_sources;
  if constexpr (O == txa) cpu.a = cpu.x, cpu.set_nz(cpu.a), cpu.a_sources = cpu.x_sources;
  if constexpr (O == tya) cpu.a = cpu.y, cpu.set_nz(cpu.a), cpu.a_sources = cpu.y_sources;
  if constexpr (O == tsx) cpu.x = cpu.s, cpu.set_nz(cpu.x), cpu.x_sources = nullptr;
  if constexpr (O == txs) cpu.s = cpu.x, cpu.mark(cpu.x_sources);
}

// The empty-stack ends of PLA and PLP are tested by their step. P goes onto the stack
// with no list, and a pulled P makes the pulled byte's sources static.
template <Op O, class C>
TM_INLINE void stack(C& cpu) {
  using enum Op;
  if constexpr (O == pha) cpu.push(cpu.a, cpu.a_sources);
  if constexpr (O == php) cpu.push(cpu.status(), nullptr);
  if constexpr (O == pla) {
    const uint16_t at = cpu.pull();
    cpu.a = cpu.m.contents[at], cpu.set_nz(cpu.a), cpu.a_sources = cpu.list(at);
  }
  if constexpr (O == plp) {
    const uint16_t at = cpu.pull();
    cpu.mark(cpu.list(at));
    cpu.set_status(cpu.m.contents[at]);
  }
}

template <Op O, class C>
TM_INLINE void flag(C& cpu) {
  using enum Op;
  if constexpr (O == clc) cpu.carry = 0;
  if constexpr (O == sec) cpu.carry = 1;
  if constexpr (O == cli) cpu.other &= ~0x04;
  if constexpr (O == sei) cpu.other |= 0x04;
  if constexpr (O == cld) cpu.other &= ~0x08;
  if constexpr (O == sed) cpu.other |= 0x08;
  if constexpr (O == clv) cpu.v = 0;
}

// Increments and decrements keep the list, of a register or of a cell.
template <Op O, class C>
TM_INLINE void step_register(C& cpu) {
  using enum Op;
  if constexpr (O == inx) cpu.set_nz(++cpu.x);
  if constexpr (O == iny) cpu.set_nz(++cpu.y);
  if constexpr (O == dex) cpu.set_nz(--cpu.x);
  if constexpr (O == dey) cpu.set_nz(--cpu.y);
}

// The cell at `ea` one up (Up) or down, written back; returns the new value.
template <bool Up, class C>
TM_INLINE uint8_t step_cell(C& cpu, uint16_t ea) {
  const uint8_t result = static_cast<uint8_t>(cpu.read(ea) + (Up ? 1 : -1));
  cpu.modify(ea, result);
  return result;
}

template <Op O, class C>
TM_INLINE void step_memory(C& cpu, uint16_t ea) {
  cpu.set_nz(step_cell<O == Op::inc>(cpu, ea));
}

// Binary ADC merges the operand's list into A's, SBC keeps A's; decimal mode takes its
// own step.
template <Op O, class C>
TM_INLINE void arithmetic(C& cpu, uint16_t ea) {
  cpu.template add_binary<O != Op::adc>(cpu.read(ea));
  if constexpr (O == Op::adc) cpu.a_sources = cpu.merge(cpu.a_sources, cpu.list(ea));
}

// AND, ORA and EOR of A with `value`: the result has no sources. EOR notes A against
// the value first, as a comparison.
template <Op O, class C>
TM_INLINE void combine(C& cpu, uint8_t value, SourceList sources) {
  using enum Op;
  if constexpr (O == and_) cpu.a &= value;
  if constexpr (O == ora) cpu.a |= value;
  if constexpr (O == eor) {
    cpu.note_comparison(cpu.a, cpu.a_sources, value, sources);
    cpu.a ^= value;
  }
  cpu.set_nz(cpu.a), cpu.a_sources = nullptr;
}

// ORA, AND and EOR of a page of the range in A may keep its list (Cpu::page_bits_list).
template <Op O, class C>
TM_INLINE void logic(C& cpu, uint16_t ea) {
  const uint8_t value = cpu.read(ea);
  if constexpr (O == Op::bit) {
    cpu.set_n_z(value & 0x80, (cpu.a & value) == 0), cpu.v = value & 0x40;
  } else {
    const uint8_t a = cpu.a;
    const SourceList a_sources = cpu.a_sources;
    combine<O>(cpu, value, cpu.list(ea));
    cpu.a_sources = cpu.page_bits_list(O == Op::and_, a, a_sources, value);
  }
}

// CMP, CPX and CPY of their register with `value`, noted operand first.
template <Op O, class C>
TM_INLINE void compare_with(C& cpu, uint8_t value, SourceList sources) {
  using enum Op;
  const uint8_t reg = O == cmp ? cpu.a : O == cpx ? cpu.x : cpu.y;
  const SourceList reg_sources = O == cmp ? cpu.a_sources : O == cpx ? cpu.x_sources : cpu.y_sources;
  cpu.note_comparison(value, sources, reg, reg_sources);
  cpu.compare(reg, value);
}

template <Op O, class C>
TM_INLINE void compare_register(C& cpu, uint16_t ea) {
  const uint8_t value = cpu.read(ea);
  compare_with<O>(cpu, value, cpu.list(ea));
}

// Shifts and rotates: the result has no sources, in A or in the cell.
template <Op O, class C>
TM_INLINE uint8_t shifted(C& cpu, uint8_t value) {
  using enum Op;
  uint8_t result = 0;
  if constexpr (O == asl) result = static_cast<uint8_t>(value << 1), cpu.carry = value >> 7;
  if constexpr (O == rol) result = static_cast<uint8_t>(value << 1 | cpu.carry), cpu.carry = value >> 7;
  if constexpr (O == lsr) result = value >> 1, cpu.carry = value & 1;
  if constexpr (O == ror) result = static_cast<uint8_t>(value >> 1 | cpu.carry << 7), cpu.carry = value & 1;
  return result;
}

template <Op O, class C>
TM_INLINE void shift_a(C& cpu) {
  cpu.a = shifted<O>(cpu, cpu.a), cpu.set_nz(cpu.a), cpu.a_sources = nullptr;
}

template <Op O, Mode M, class C>
TM_INLINE void shift(C& cpu, uint16_t ea) {
  if constexpr (M == Mode::acc) {
    shift_a<O>(cpu);
  } else {
    const uint8_t result = shifted<O>(cpu, cpu.read(ea));
    cpu.set_nz(result);
    cpu.store(ea, result, nullptr);
  }
}

// SLO, RLA, SRE and RRA: a shift of the cell, then ORA, AND, EOR or ADC with the result,
// whose list is empty (so RRA has nothing to merge).
template <Op O, class C>
TM_INLINE void shift_and_combine(C& cpu, uint16_t ea) {
  using enum Op;
  constexpr Op shift_op = O == slo ? asl : O == rla ? rol : O == sre ? lsr : ror;
  const uint8_t result = shifted<shift_op>(cpu, cpu.read(ea));
  cpu.store(ea, result, nullptr);
  if constexpr (O == slo) combine<ora>(cpu, result, nullptr);
  if constexpr (O == rla) combine<and_>(cpu, result, nullptr);
  if constexpr (O == sre) combine<eor>(cpu, result, nullptr);
  if constexpr (O == rra) cpu.template add<false>(result);
}

// DCP and ISC: DEC or INC of the cell, then CMP or SBC with the new value (the cell
// keeps its list, the comparison sees it; SBC keeps A's).
template <Op O, class C>
TM_INLINE void step_and_combine(C& cpu, uint16_t ea) {
  const uint8_t result = step_cell<O == Op::isc>(cpu, ea);
  if constexpr (O == Op::dcp) compare_with<Op::cmp>(cpu, result, cpu.list(ea));
  if constexpr (O == Op::isc) cpu.template add<true>(result);
}

// ANC, ALR, ARR and SBX: A ANDed with the immediate operand, and one step more. ARR is
// the binary one with D set as well. LXA #$00 (no other operand gets here) clears A and X.
template <Op O, class C>
TM_INLINE void and_immediate(C& cpu, uint16_t ea) {
  using enum Op;
  if constexpr (O == lxa) {
    cpu.read(ea);
    cpu.a = cpu.x = 0, cpu.set_nz(0);
    cpu.a_sources = cpu.x_sources = nullptr;
  } else if constexpr (O == sbx) {
    const uint8_t ax = cpu.a & cpu.x;
    const uint8_t value = cpu.read(ea);
    cpu.compare(ax, value);
    cpu.x = static_cast<uint8_t>(ax - value), cpu.x_sources = nullptr;
  } else {
    combine<and_>(cpu, cpu.read(ea), nullptr);
    if constexpr (O == anc) cpu.carry = cpu.a >> 7;
    if constexpr (O == alr) shift_a<lsr>(cpu);
    if constexpr (O == arr) {
      shift_a<ror>(cpu);
      cpu.carry = (cpu.a >> 6) & 1;
      cpu.v = ((cpu.a >> 6) ^ (cpu.a >> 5)) & 1 ? 0x40 : 0;
    }
  }
}

enum class Kind : uint8_t {
  none,  // NOPs, and the operations whose step does all the work
  load, store, transfer, stack, flag, step_register, step_memory, arithmetic, logic, compare,
  shift, shift_and_combine, step_and_combine, and_immediate,
};

constexpr Kind kind_of(Op op) {
  using enum Op;
  switch (op) {
    case lda: case ldx: case ldy: case lax: return Kind::load;
    case sta: case stx: case sty: case sax: return Kind::store;
    case tax: case tay: case txa: case tya: case tsx: case txs: return Kind::transfer;
    case pha: case php: case pla: case plp: return Kind::stack;
    case clc: case sec: case cli: case sei: case cld: case sed: case clv: return Kind::flag;
    case inx: case iny: case dex: case dey: return Kind::step_register;
    case inc: case dec: return Kind::step_memory;
    case adc: case sbc: case usbc: return Kind::arithmetic;
    case and_: case ora: case eor: case bit: return Kind::logic;
    case cmp: case cpx: case cpy: return Kind::compare;
    case asl: case lsr: case rol: case ror: return Kind::shift;
    case slo: case rla: case sre: case rra: return Kind::shift_and_combine;
    case dcp: case isc: return Kind::step_and_combine;
    case anc: case alr: case arr: case sbx: case lxa: return Kind::and_immediate;
    case nop: case brk: case jmp: case jsr: case rts: case rti: case ill:
    case bcc: case bcs: case beq: case bmi: case bne: case bpl: case bvc: case bvs:
      return Kind::none;
  }
  return Kind::none;
}

template <Op O, Mode M, class C>
TM_INLINE void operate(C& cpu, uint16_t ea) {
  constexpr Kind K = kind_of(O);
  if constexpr (K == Kind::load) load<O>(cpu, ea);
  if constexpr (K == Kind::store) store_register<O>(cpu, ea);
  if constexpr (K == Kind::transfer) transfer<O>(cpu);
  if constexpr (K == Kind::stack) stack<O>(cpu);
  if constexpr (K == Kind::flag) flag<O>(cpu);
  if constexpr (K == Kind::step_register) step_register<O>(cpu);
  if constexpr (K == Kind::step_memory) step_memory<O>(cpu, ea);
  if constexpr (K == Kind::arithmetic) arithmetic<O>(cpu, ea);
  if constexpr (K == Kind::logic) logic<O>(cpu, ea);
  if constexpr (K == Kind::compare) compare_register<O>(cpu, ea);
  if constexpr (K == Kind::shift) shift<O, M>(cpu, ea);
  if constexpr (K == Kind::shift_and_combine) shift_and_combine<O>(cpu, ea);
  if constexpr (K == Kind::step_and_combine) step_and_combine<O>(cpu, ea);
  if constexpr (K == Kind::and_immediate) and_immediate<O>(cpu, ea);
}
template <Op O>
constexpr bool fetches_first =
    O == Op::php || O == Op::clc || O == Op::plp || O == Op::sec || O == Op::pha ||
    O == Op::cli || O == Op::pla || O == Op::sei || O == Op::dey || O == Op::txa ||
    O == Op::tya || O == Op::txs || O == Op::tay || O == Op::tax || O == Op::clv ||
    O == Op::tsx || O == Op::iny || O == Op::dex || O == Op::cld || O == Op::inx ||
    O == Op::sed;

template <Op O>
constexpr bool is_branch = O == Op::bpl || O == Op::bmi || O == Op::bvc || O == Op::bvs ||
                           O == Op::bcc || O == Op::bcs || O == Op::bne || O == Op::beq;

template <Op O, class C>
TM_INLINE bool branch_taken(const C& cpu) {
  using enum Op;
  if constexpr (O == bpl) return !cpu.negative();
  if constexpr (O == bmi) return cpu.negative();
  if constexpr (O == bvc) return !cpu.v;
  if constexpr (O == bvs) return cpu.v;
  if constexpr (O == bcc) return !cpu.carry;
  if constexpr (O == bcs) return cpu.carry;
  if constexpr (O == bne) return !cpu.zero();
  if constexpr (O == beq) return cpu.zero();
}

// One instruction. Returns true when the run ends at it.
//
// The skeleton every opcode follows unless it is one of the exceptions below:
//   1. budget test: nothing of the instruction has happened when it fails;
//   2. operand bytes, effective address, address rules of the mode;
//   3. next-opcode fetch (flagged and marked), before the instruction's own write;
//   4. data read, results and list effect;
//   5. charge.
template <uint8_t OPCODE, class C>
TM_INLINE bool step(C& cpu) {
  using enum Op;
  constexpr OpcodeInfo info = opcode_table[OPCODE];
  constexpr Op O = info.op;
  constexpr Mode M = info.mode;
  constexpr int cost = info.cost;

  if constexpr (O == ill || (is_undocumented(O) && !C::undocumented)) {
    // Illegal: no budget test, nothing marked beyond the opcode itself.
    return cpu.stop(RunResult::illegal, OPCODE, 1);
  } else if constexpr (O == lxa) {
    // Any other operand mixes in a constant that differs from chip to chip: illegal.
    if (cpu.m.contents[cpu.pc] != 0) return cpu.stop(RunResult::illegal, OPCODE, 1);
    if (!cpu.affords(cost)) return cpu.stop(RunResult::cycles, OPCODE, 1);
    const uint16_t ea = effective_address<M>(cpu);
    cpu.fetch_next();
    operate<O, M>(cpu, ea);
    cpu.charge(cost);
    return false;
  } else if constexpr (O == brk) {
    // BRK ends the run once it can be afforded; it pushes nothing and reads no vector.
    if (!cpu.affords(cost)) return cpu.stop(RunResult::cycles, OPCODE, 1);
    return cpu.stop(RunResult::brk, OPCODE, 1);
  } else if constexpr (fetches_first<O>) {
    // These 21 one-byte instructions fetch and mark the next opcode before anything else,
    // so it is flagged even when the run ends here; PLA and PLP test the budget before the
    // empty stack.
    cpu.fetch_next();
    if (!cpu.affords(cost)) return cpu.stop(RunResult::cycles, OPCODE, 2);
    if constexpr (O == pla || O == plp)
      if (cpu.s == 0xff) return cpu.stop(RunResult::returned, OPCODE, 2);
    operate<O, M>(cpu, 0);
    cpu.charge(cost);
    if constexpr (C::io && (O == cli || O == plp))
      if (cpu.irq_let_in()) return cpu.stop(RunResult::cycles, cpu.opcode, 1);
    return false;
  } else if constexpr (O == jsr) {
    // JSR writes its return address (the address of the JSR + 2) onto the stack before
    // the budget test, and moves S only after it, so that a run resumed at a JSR that
    // stopped there makes it once; the high byte carries the page of the calling code.
    const uint16_t back = static_cast<uint16_t>(cpu.pc + 1);
    cpu.put_on_stack(0, static_cast<uint8_t>(back >> 8), cpu.pc_sources);
    cpu.put_on_stack(1, static_cast<uint8_t>(back), nullptr);
    if (!cpu.affords(cost)) return cpu.stop(RunResult::cycles, OPCODE, 1);
    cpu.s = static_cast<uint8_t>(cpu.s - 2);
    const uint16_t at = cpu.pc;
    const uint8_t lo = cpu.operand();
    const uint8_t hi = cpu.operand();
    const uint16_t target = static_cast<uint16_t>(hi << 8 | lo);
    cpu.use_operand_address(target, at, nullptr);
    if constexpr (C::tracking) cpu.pc_sources = cpu.list(static_cast<uint16_t>(at + 1));
    cpu.jump(target);
    cpu.charge(cost);
    return false;
  } else if constexpr (O == jmp) {
    if (!cpu.affords(cost)) return cpu.stop(RunResult::cycles, OPCODE, 1);
    const uint16_t at = cpu.pc;
    const uint8_t lo = cpu.operand();
    const uint8_t hi = cpu.operand();
    uint16_t target = static_cast<uint16_t>(hi << 8 | lo);
    SourceList page = cpu.list(static_cast<uint16_t>(at + 1));
    cpu.use_operand_address(target, at, nullptr);
    if constexpr (M == Mode::ind) {
      // The pointer's high byte comes from the next address, across a page boundary too.
      const uint16_t pointer = target;
      const uint16_t pointer1 = static_cast<uint16_t>(pointer + 1);
      target = static_cast<uint16_t>(cpu.read(pointer1) << 8 | cpu.read(pointer));
      page = cpu.list(pointer1);
      cpu.use_address(target, cpu.list(pointer), nullptr, page);
    }
    if constexpr (C::tracking) cpu.pc_sources = page;
    cpu.jump(target);
    cpu.charge(cost);
    return false;
  } else if constexpr (O == rts || O == rti) {
    // Returns end the run when the stack holds too few bytes for them.
    if (!cpu.affords(cost)) return cpu.stop(RunResult::cycles, OPCODE, 1);
    if (cpu.s >= (O == rts ? 0xfe : 0xfd)) return cpu.stop(RunResult::returned, OPCODE, 1);
    uint8_t p = 0;
    if constexpr (O == rti) {
      const uint16_t p_at = cpu.pull();
      cpu.mark(cpu.list(p_at));
      p = cpu.m.contents[p_at];
    }
    const uint16_t lo_at = cpu.pull();
    const uint16_t hi_at = cpu.pull();
    const uint16_t address = static_cast<uint16_t>(cpu.m.contents[hi_at] << 8 | cpu.m.contents[lo_at]);
    cpu.use_address(address, cpu.list(lo_at), nullptr, cpu.list(hi_at));
    if constexpr (C::tracking) cpu.pc_sources = cpu.list(hi_at);
    cpu.jump(O == rts ? static_cast<uint16_t>(address + 1) : address);
    if constexpr (O == rti) cpu.set_status(p);
    cpu.charge(cost);
    if constexpr (C::io && O == rti)
      if (cpu.irq_let_in()) return cpu.stop(RunResult::cycles, cpu.opcode, 1);
    return false;
  } else if constexpr (is_branch<O>) {
    // A taken branch reads (and marks) its offset only once it is known to be taken, and
    // then tests the budget a second time for its extra cycle.
    if (!cpu.affords(2)) return cpu.stop(RunResult::cycles, OPCODE, 1);
    if (!branch_taken<O>(cpu)) {
      ++cpu.pc;
      cpu.fetch_next();
      cpu.charge(2);
      return false;
    }
    const uint16_t at = cpu.pc;
    const int8_t offset = static_cast<int8_t>(cpu.operand());
    cpu.mark_cell(at);
    if (!cpu.affords(3)) return cpu.stop(RunResult::cycles, OPCODE, 2);
    cpu.jump(static_cast<uint16_t>(cpu.pc + offset));
    cpu.charge(3);
    return false;
  } else if constexpr (O == asl && M != Mode::acc) {
    // ASL on memory writes before the next-opcode fetch, so shifting the next opcode byte
    // changes what runs next.
    if (!cpu.affords(cost)) return cpu.stop(RunResult::cycles, OPCODE, 1);
    const uint16_t ea = effective_address<M>(cpu);
    operate<O, M>(cpu, ea);
    cpu.fetch_next();
    cpu.charge(cost);
    return false;
  } else if constexpr (O == adc || O == sbc || O == usbc) {
    // With D set ADC and SBC cost one more cycle, tested only after the operand has been
    // read and the next opcode fetched; the sum is the Cpu's decimal one.
    if (!cpu.affords(cost)) return cpu.stop(RunResult::cycles, OPCODE, 1);
    const uint16_t ea = effective_address<M>(cpu);
    cpu.fetch_next();
    if (cpu.decimal()) [[unlikely]] {
      const uint8_t value = cpu.read(ea);
      if (!cpu.affords(cost + 1)) return cpu.stop(RunResult::cycles, OPCODE, 1 + mode_length(M));
      cpu.template add_decimal<O != adc>(value);
      cpu.charge(cost + 1);
      return false;
    }
    operate<O, M>(cpu, ea);
    cpu.charge(cost);
    return false;
  } else {
    // The skeleton.
    if (!cpu.affords(cost)) return cpu.stop(RunResult::cycles, OPCODE, 1);  // 1
    const uint16_t ea = effective_address<M>(cpu);                     // 2
    cpu.fetch_next();                                                  // 3
    operate<O, M>(cpu, ea);                                            // 4
    cpu.charge(cost);                                                  // 5
    return false;
  }
}

}  // namespace emu
