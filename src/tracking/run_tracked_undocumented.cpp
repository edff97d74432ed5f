// The tracked instantiation with the stable undocumented opcodes, in a translation unit
// of its own so that the instantiations compile in parallel.
#include "emulator/run.h"
#include "tracking/analysis.h"

namespace emu {
template RunResult run<RunConfig<tracking::Tracker, true>>(Machine&, const tracking::Tracker&, Registers&,
                                                           int, uint64_t*, uint64_t*);
}  // namespace emu
