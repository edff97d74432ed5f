// The tracked instantiations of the run loop with I/O, in a translation unit of their
// own so that they compile in parallel with the others.
#include "emulator/run.h"
#include "tracking/analysis.h"

namespace emu {
template RunResult run<RunConfig<tracking::Tracker, false, false, true>>(Machine&, const tracking::Tracker&,
                                                                         Registers&, int, uint64_t*, uint64_t*);
template RunResult run<RunConfig<tracking::Tracker, true, false, true>>(Machine&, const tracking::Tracker&,
                                                                        Registers&, int, uint64_t*, uint64_t*);
}  // namespace emu
