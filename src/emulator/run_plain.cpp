// One instantiation of the run loop per translation unit, so they compile in parallel.
#include "emulator/run.h"

namespace emu {
template int run<RunConfig<false, false>>(Machine&, Registers&, int, uint64_t*, uint64_t*);
}
