// The plain instantiations of the run loop with I/O, for the tunes that run from
// interrupts; in a translation unit of their own so that they compile in parallel.
#include "emulator/run.h"

namespace emu {
template RunResult run<RunConfig<NoProvenance, false, false, true>>(Machine&, const NoProvenance&, Registers&,
                                                                    int, uint64_t*, uint64_t*);
template RunResult run<RunConfig<NoProvenance, true, false, true>>(Machine&, const NoProvenance&, Registers&,
                                                                   int, uint64_t*, uint64_t*);
}  // namespace emu
