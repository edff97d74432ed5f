// The tracked instantiations of the run loop with I/O, in a translation unit of their
// own so that they compile in parallel with the others.
#include "c64/memory.h"
#include "emulator/run.h"
#include "tracking/analysis.h"

namespace emu {
template RunResult run<RunConfig<tracking::Tracker, false, false, c64::Memory>>(Machine&, const tracking::Tracker&,
                                                                         Registers&, int, uint64_t*, uint64_t*);
template RunResult run<RunConfig<tracking::Tracker, true, false, c64::Memory>>(Machine&, const tracking::Tracker&,
                                                                        Registers&, int, uint64_t*, uint64_t*);
}  // namespace emu
