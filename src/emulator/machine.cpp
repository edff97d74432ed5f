// Loading a program into a Machine, and the plain entry into the run loop: it picks the
// instantiation that fits the run, so a plain run pays for no undocumented opcodes
// unless asked to.
#include "emulator/machine.h"

#include <algorithm>

#include "emulator/run.h"

namespace emu {

extern template RunResult run<RunConfig<NoProvenance, false>>(Machine&, const NoProvenance&, Registers&,
                                                               int, uint64_t*, uint64_t*);
extern template RunResult run<RunConfig<NoProvenance, true>>(Machine&, const NoProvenance&, Registers&,
                                                              int, uint64_t*, uint64_t*);

void machine_load(Machine& machine, const uint8_t* bytes, uint16_t address, uint16_t nbytes) {
  machine.contents.fill(0);
  // A machine that never held a list (every plain one) leaves its list pages untouched:
  // a verification thread's machines then cost no memory for them.
  if (std::any_of(machine.sources.begin(), machine.sources.end(), [](SourceList list) { return list != nullptr; })) {
    machine.sources.fill(nullptr);
    machine.list_unknown.fill(LIST_NOTHING_KNOWN);
  }
  std::fill(machine.contents.begin() + PLA_AREA_FIRST, machine.contents.begin() + PLA_AREA_LAST + 1,
            uint8_t{0x68});
  for (unsigned j = 0; j < nbytes; ++j) machine.contents[(address + j) & 0xffff] = bytes[j];
  machine.video = Machine::Video{};
  machine.banks.page.fill(0);
  machine.banks.kernal = nullptr;
  machine.banks.under_io.fill(0);
  machine.main_level = Machine::MainLevel{};
}

RunResult run_plain(Machine& machine, Registers& regs, int budget, bool undocumented) {
  const NoProvenance none;
  return undocumented ? run<RunConfig<NoProvenance, true>>(machine, none, regs, budget)
                      : run<RunConfig<NoProvenance, false>>(machine, none, regs, budget);
}

}  // namespace emu
