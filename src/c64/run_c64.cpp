// The plain instantiations of the run loop on the C64 model, for the tunes that need the
// machine; in a translation unit of their own so that they compile in parallel.
#include "c64/memory.h"
#include "emulator/run.h"

namespace emu {
template RunResult run<RunConfig<NoProvenance, false, false, c64::Memory>>(Machine&, const NoProvenance&,
                                                                           Registers&, int, uint64_t*, uint64_t*);
template RunResult run<RunConfig<NoProvenance, true, false, c64::Memory>>(Machine&, const NoProvenance&,
                                                                          Registers&, int, uint64_t*, uint64_t*);
}  // namespace emu

namespace c64 {

emu::RunResult run_plain(emu::Machine& machine, emu::Registers& regs, int budget, bool undocumented) {
  const emu::NoProvenance none;
  return undocumented ? emu::run<emu::RunConfig<emu::NoProvenance, true, false, Memory>>(machine, none, regs, budget)
                      : emu::run<emu::RunConfig<emu::NoProvenance, false, false, Memory>>(machine, none, regs, budget);
}

}  // namespace c64
