// Loading a program into a Machine, and the entry points of the run loop: they pick the
// instantiation that fits the run (tracking during the analysis, the undocumented
// opcodes on request), so a plain run pays for neither.
#include "emulator/machine.h"

#include <algorithm>
#include <cstdio>

#include "driver/settings.h"
#include "emulator/run.h"
#include "tracking/reloc.h"

namespace emu {

extern template int run<RunConfig<false, false>>(Machine&, Registers&, int, uint64_t*, uint64_t*);
extern template int run<RunConfig<true, false>>(Machine&, Registers&, int, uint64_t*, uint64_t*);
extern template int run<RunConfig<false, true>>(Machine&, Registers&, int, uint64_t*, uint64_t*);
extern template int run<RunConfig<true, true>>(Machine&, Registers&, int, uint64_t*, uint64_t*);

void machine_load(Machine& machine, const uint8_t* bytes, uint16_t address, uint16_t nbytes) {
  machine.contents.fill(0);
  machine.sources.fill(nullptr);
  std::fill(machine.contents.begin() + PLA_AREA_FIRST, machine.contents.begin() + PLA_AREA_LAST + 1,
            uint8_t{0x68});
  for (unsigned j = 0; j < nbytes; ++j) {
    machine.contents[address + j] = bytes[j];
    machine.sources[address + j] = tracking::source_add(static_cast<uint16_t>(j + 2), nullptr);
  }
}

void report_illegal_opcode(uint8_t opcode, uint16_t pc) {
  std::printf("Illegal opcode: $%02x (PC = $%04x)\n", opcode, pc);
}

int machine_run_registers(Machine& machine, Registers& regs, int budget) {
  const bool tracked = tracking::analysing != 0;
  if (driver::undocumented)
    return tracked ? run<RunConfig<true, true>>(machine, regs, budget)
                   : run<RunConfig<false, true>>(machine, regs, budget);
  return tracked ? run<RunConfig<true, false>>(machine, regs, budget)
                 : run<RunConfig<false, false>>(machine, regs, budget);
}

int machine_run(Machine& machine, uint16_t pc, uint8_t a, int budget) {
  Registers regs{.pc = pc, .a = a, .x = 0, .y = 0, .s = 0xff, .p = 0};
  return machine_run_registers(machine, regs, budget);
}

}  // namespace emu
