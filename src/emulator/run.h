// The threaded run: one label per opcode, each running its handler (cpu.h) and jumping
// straight to the handler of the opcode it fetched. There is no central decode loop; the
// labels only differ in the opcode they instantiate, so the labels and the dispatch
// table both come from one list of the 256 opcodes.
#pragma once

#include "emulator/cpu.h"

// TM_EACH_OPCODE(X, ...) expands X(hh, ...) for hh = 00 ... ff, in order.
#define TM_OPCODE_ROW(X, r, ...)                                                               \
  X(r##0, __VA_ARGS__) X(r##1, __VA_ARGS__) X(r##2, __VA_ARGS__) X(r##3, __VA_ARGS__)          \
  X(r##4, __VA_ARGS__) X(r##5, __VA_ARGS__) X(r##6, __VA_ARGS__) X(r##7, __VA_ARGS__)          \
  X(r##8, __VA_ARGS__) X(r##9, __VA_ARGS__) X(r##a, __VA_ARGS__) X(r##b, __VA_ARGS__)          \
  X(r##c, __VA_ARGS__) X(r##d, __VA_ARGS__) X(r##e, __VA_ARGS__) X(r##f, __VA_ARGS__)
#define TM_EACH_OPCODE(X, ...)                                                                 \
  TM_OPCODE_ROW(X, 0, __VA_ARGS__) TM_OPCODE_ROW(X, 1, __VA_ARGS__)                            \
  TM_OPCODE_ROW(X, 2, __VA_ARGS__) TM_OPCODE_ROW(X, 3, __VA_ARGS__)                            \
  TM_OPCODE_ROW(X, 4, __VA_ARGS__) TM_OPCODE_ROW(X, 5, __VA_ARGS__)                            \
  TM_OPCODE_ROW(X, 6, __VA_ARGS__) TM_OPCODE_ROW(X, 7, __VA_ARGS__)                            \
  TM_OPCODE_ROW(X, 8, __VA_ARGS__) TM_OPCODE_ROW(X, 9, __VA_ARGS__)                            \
  TM_OPCODE_ROW(X, a, __VA_ARGS__) TM_OPCODE_ROW(X, b, __VA_ARGS__)                            \
  TM_OPCODE_ROW(X, c, __VA_ARGS__) TM_OPCODE_ROW(X, d, __VA_ARGS__)                            \
  TM_OPCODE_ROW(X, e, __VA_ARGS__) TM_OPCODE_ROW(X, f, __VA_ARGS__)
// The address of opcode hh's label, and the label with its handler; the run's state,
// table and exit label are named by the caller.
#define TM_HANDLER_ADDRESS(hh, ...) &&x##hh,
#define TM_HANDLER(hh, cpu, table, done) \
  x##hh : if (step<0x##hh>(cpu)) goto done; \
  goto* table[cpu.opcode];

namespace emu {

// Runs from the registers in `regs` until the run ends, and leaves the final registers
// there, with PC the address of the opcode of the instruction at which the run stopped
// and `opcode` that opcode.
template <class Config>
RunResult run(Machine& machine, const typename Config::provenance& provenance, Registers& regs,
              int budget, uint64_t* counted_instructions = nullptr,
              uint64_t* counted_cycles = nullptr) {
  static const void* const dispatch[256] = {TM_EACH_OPCODE(TM_HANDLER_ADDRESS, _)};

  Cpu<Config> cpu{.m = machine, .prov = provenance, .budget = budget, .pc = regs.pc,
                  .opcode = 0, .a = regs.a, .x = regs.x, .y = regs.y, .s = regs.s, .nz = 0,
                  .v = 0, .carry = 0, .other = 0};
  cpu.set_status(regs.p);
  if constexpr (Config::io) {
    cpu.start_budget = budget;
    Config::memory::enter(machine);
  }
  if constexpr (Config::tracking) {
    const Machine::MainLevel& main = machine.main_level;
    if (Config::io && main.resume)
      cpu.a_sources = main.a, cpu.x_sources = main.x, cpu.y_sources = main.y, cpu.pc_sources = main.pc;
    else
      cpu.pc_sources = provenance.program_counter_page(regs.pc);
  }
  cpu.fetch_next();
  goto* dispatch[cpu.opcode];

  TM_EACH_OPCODE(TM_HANDLER, cpu, dispatch, stopped)

stopped:
  if constexpr (Config::io) {
    machine.video.cycle += static_cast<uint64_t>(budget - cpu.budget);
    if constexpr (Config::tracking) {
      Machine::MainLevel& main = machine.main_level;
      main.a = cpu.a_sources, main.x = cpu.x_sources, main.y = cpu.y_sources, main.pc = cpu.pc_sources;
    }
  }
  regs = Registers{.pc = cpu.stop_pc, .a = cpu.a, .x = cpu.x, .y = cpu.y, .s = cpu.s,
                   .p = cpu.status(), .opcode = cpu.opcode};
  if constexpr (Config::counting) {
    *counted_instructions += cpu.instructions;
    *counted_cycles += cpu.cycles;
  } else {
    (void)counted_instructions, (void)counted_cycles;
  }
  return cpu.result;
}

}  // namespace emu

#undef TM_HANDLER
#undef TM_HANDLER_ADDRESS
