// The plain instantiations of the run loop, one per translation unit's worth of work.
#include "emulator/run.h"

namespace emu {
template RunResult run<RunConfig<NoProvenance, false>>(Machine&, const NoProvenance&, Registers&, int,
                                                       uint64_t*, uint64_t*);
template RunResult run<RunConfig<NoProvenance, true>>(Machine&, const NoProvenance&, Registers&, int,
                                                      uint64_t*, uint64_t*);
}  // namespace emu
