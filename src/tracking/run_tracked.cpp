// The tracked instantiation of the run loop, in a translation unit of its own so that the
// instantiations compile in parallel.
#include "emulator/run.h"
#include "tracking/analysis.h"

namespace emu {
template RunResult run<RunConfig<tracking::Tracker, false>>(Machine&, const tracking::Tracker&, Registers&,
                                                            int, uint64_t*, uint64_t*);
}  // namespace emu
