// Runs with I/O, for the tunes that run from interrupts: the raster registers follow the
// cycles (emu::Machine::video). Tracked while the session's analysis is alive, plain
// otherwise, like every other routine call.
#pragma once

#include "emulator/machine.h"

namespace relocation {

struct Session;

emu::RunResult run_with_io(Session& session, emu::Machine& machine, emu::Registers& regs, int budget);

}  // namespace relocation
