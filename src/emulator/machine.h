// The emulated machine: 64 kB of flat RAM with one SourceList per cell, and the read
// and written maps that record every address the processor touched. A relocation has
// two: machine A runs the input tune, machine B the relocated one.
#pragma once

#include <array>
#include <cstdint>

#include "emulator/provenance.h"

namespace emu {

// How a run ended.
enum class RunResult : uint8_t {
  returned,  // RTS, RTI, PLA or PLP on an empty stack
  brk,
  illegal,
  cycles,  // the budget ran out
};

// Registers of a run. After a run PC is the address of the opcode of the instruction
// at which it stopped, and `opcode` that opcode.
struct Registers {
  uint16_t pc;
  uint8_t a, x, y, s, p;
  uint8_t opcode;
};

// Registers as a routine call starts them: A given, X = Y = 0, an empty stack, P = 0.
constexpr Registers call_registers(uint16_t pc, uint8_t a) {
  return Registers{.pc = pc, .a = a, .x = 0, .y = 0, .s = 0xff, .p = 0, .opcode = 0};
}

struct Machine {
  std::array<uint8_t, 65536> contents;
  std::array<SourceList, 65536> sources;
  // The spacers keep both maps off a multiple of 4 kB from `contents`: the processor
  // flags an address as it reads it, and a load that matches a pending store in its low
  // 12 address bits waits for that store on the machines we run on.
  std::array<uint8_t, 1088> spacer1;
  std::array<uint8_t, 65536> read_map;  // 0 or 1; never cleared by a load
  std::array<uint8_t, 1088> spacer2;
  std::array<uint8_t, 65536> written_map;  // 0 or 1; never cleared by a load
  std::array<uint8_t, 1088> spacer3;
  // Tracked runs only: what is not (yet) known of the list in each cell, one LIST_* bit
  // per fact, so that the checks of an opcode fetch and of an absolute address's operand
  // bytes read one byte instead of walking to the lists (and an absolute address tests
  // both cells against what it needs in one instruction). Every write of a cell's list
  // sets all its bits; a bit is cleared once the check it stands for has passed. Set
  // with the lists cleared, and at a machine's first tracked run. The byte past the end
  // stays $ff, so that two cells read together from $ffff know nothing.
  std::array<uint8_t, 65537> list_unknown;
  // The raster beam that runs with I/O (RunConfig's io) read in $d012 and $d011 bit 7:
  // the cycle they have reached since the load, on `lines` lines of `line_cycles` each.
  // Each such run moves `cycle` on by the cycles it ran. Zero (no beam) after a load.
  // The CIA timers' counters read on the same clock: `timer_loaded` is the cycle at
  // which each (CIA 1's A and B, then CIA 2's) last loaded its latch.
  // The interrupt flags on the clock (c64/memory.h): the VIC's latch of $d019 (bits 0-3)
  // and each CIA's of its ICR (timer A bit 0, B bit 1) hold what happened up to
  // `raster_seen` and `icr_seen[chip]`, and are brought up to a cycle when read or
  // changed; `icr_mask` is each CIA's interrupt mask. `flags_read` is the $d019 value
  // read at `flags_read_cycle`, which a read-modify-write acknowledges with its first write.
  struct Video {
    uint64_t cycle;
    uint16_t lines, line_cycles;
    std::array<uint64_t, 4> timer_loaded;
    uint64_t raster_seen;
    std::array<uint64_t, 2> icr_seen;
    uint64_t flags_read_cycle;
    uint8_t raster_latch, flags_read;
    std::array<uint8_t, 2> icr, icr_mask;
    // Set by the caller of a run whose I flag holds back an IRQ: a run on the C64 model
    // stops right after the instruction that clears I (CLI, PLP, RTI), and clears it.
    bool irq_waiting;
    // The cycle up to which CIA 2's underflows have been taken as NMIs.
    uint64_t nmi_seen;
  } video;
  // The memory banks of the C64 model's runs (c64/memory.h), which alone reads and sets
  // them: per 4 kB page what a read there sees (0 the RAM in `contents`), the KERNAL's
  // bytes, and the RAM under the I/O area, which `contents` holds the chips' registers
  // for. Cleared by a load.
  struct Banks {
    std::array<uint8_t, 16> page;
    const uint8_t* kernal;
    std::array<uint8_t, 4096> under_io;
  } banks;
  // A run that goes on frame by frame where it stopped: the main level of a tune that
  // plays from its interrupts, while `active`. `regs` as it stopped, and with tracking the
  // lists of A, X, Y and of the program counter's page: a tracked run with I/O starts
  // from these when `resume` is set (else afresh) and always leaves its own here. `until`
  // is the beam's cycle at which its share of the current frame ends (for a tune with a
  // play address on the C64 model, the cycle its first play call starts at). Cleared by a
  // load.
  struct MainLevel {
    Registers regs;
    SourceList a, x, y, pc;
    uint64_t until;
    bool active, resume;
  } main_level;
};

// The facts of Machine::list_unknown, each bit clear once it is known to hold.
// The list of the cell is empty or all its sources are static.
constexpr uint8_t LIST_STATIC = 1;
// The list is one source, a relocated high byte that is not static: the high byte of a
// settled use inside the range. The provenance policy sets this bit in every cell again
// when such a byte becomes static.
constexpr uint8_t LIST_HIGH_INSIDE = 2;
// The list is empty or all its sources are static high bytes: the high byte of a settled
// use outside the range.
constexpr uint8_t LIST_HIGH_OUTSIDE = 4;
// Bit 7 is never cleared.
constexpr uint8_t LIST_NOTHING_KNOWN = 0xff;

// Gives the cell at `address` a new list, which nothing is known of yet: every writer of
// a list goes through here, so that Machine::list_unknown never speaks of an old one.
inline void set_list(Machine& machine, uint16_t address, SourceList list) {
  machine.sources[address] = list;
  machine.list_unknown[address] = LIST_NOTHING_KNOWN;
}

// The system ROM's interrupt exit sits here on the real machine; planting PLA makes a
// jump into it return once the stack is empty.
constexpr uint16_t PLA_AREA_FIRST = 0xea31;
constexpr uint16_t PLA_AREA_LAST = 0xea86;

// Clears memory and lists (not the maps), plants the PLA area and copies `nbytes`
// bytes to `address`.
void machine_load(Machine& machine, const uint8_t* bytes, uint16_t address, uint16_t nbytes);

// A plain run (no provenance) from `regs` until it returns, stops or the budget runs
// out; the undocumented opcodes run only when asked for. Flat memory: the C64 model's
// runs are c64::run_plain.
RunResult run_plain(Machine& machine, Registers& regs, int budget, bool undocumented);

}  // namespace emu
