// The two emulated machines: 64 kB of flat RAM with one SourceList per cell, and the
// read and written maps that record every address the processor touched.
#pragma once

#include <array>
#include <cstdint>

#include "tracking/reloc.h"

namespace emu {

struct Machine {
  std::array<uint8_t, 65536> contents;
  std::array<tracking::SourceList, 65536> sources;
  // The spacers keep both maps off a multiple of 4 kB from `contents`: the processor
  // flags an address as it reads it, and a load that matches a pending store in its low
  // 12 address bits waits for that store on the machines we run on.
  std::array<uint8_t, 1088> spacer1;
  std::array<uint8_t, 65536> read_map;  // 0 or 1; never cleared
  std::array<uint8_t, 1088> spacer2;
  std::array<uint8_t, 65536> written_map;  // 0 or 1; never cleared
};

// Machine A runs the input tune, machine B the relocated one.
inline Machine machine_a{};
inline Machine machine_b{};

// The system ROM's interrupt exit sits here on the real machine; planting PLA makes a
// jump into it return once the stack is empty.
constexpr uint16_t PLA_AREA_FIRST = 0xea31;
constexpr uint16_t PLA_AREA_LAST = 0xea86;

void machine_load(Machine& machine, const uint8_t* bytes, uint16_t address, uint16_t nbytes);

// Results of a run.
constexpr int RUN_RETURNED = 0;
constexpr int RUN_BRK = 1;
constexpr int RUN_ILLEGAL = 3;
constexpr int RUN_CYCLES = 4;

// Where the last run ended: the address of the opcode of the instruction at which it
// stopped, and that opcode (for reports of a cut-short analysis).
inline uint16_t last_stop_pc = 0;
inline uint8_t last_stop_opcode = 0;

// Runs code from `pc` with A = `a` until it returns, stops or the budget runs out.
// Tracks provenance when tracking::analysing is set.
int machine_run(Machine& machine, uint16_t pc, uint8_t a, int budget);

// Registers of a run, for tests that start from arbitrary register values.
struct Registers {
  uint16_t pc;
  uint8_t a, x, y, s, p;
};
// The same handlers as machine_run, starting from `regs` and leaving the final
// register values in it; PC is then last_stop_pc, the opcode address of the
// instruction at which the run stopped.
int machine_run_registers(Machine& machine, Registers& regs, int budget);

// The routine calls of a tune.
// call_init returns the result of the run (0, RUN_BRK or RUN_ILLEGAL); budget exhaustion
// is fatal there.
int call_init(Machine& machine, uint16_t address, int subtune);
int call_play(Machine& machine, uint16_t address, const char* prefix);

}  // namespace emu
