// Calling a tune's init and play routines: their budgets, and what becomes of a run that
// does not return. While the session's analysis is alive the runs are tracked.
#pragma once

#include <cstdint>

#include "emulator/machine.h"
#include "relocation/sidfile.h"

namespace relocation {

struct Session;

// An untracked machine holding `image`'s tune at `load_address`, with the machine state
// its init expects.
void load_plain(emu::Machine& machine, const Image& image, const SidInfo& sid_info, uint16_t load_address);

// One routine call from the call registers; prints the illegal-opcode line when the run
// ends at one and notes where it stopped.
emu::RunResult run_routine(Session& session, emu::Machine& machine, uint16_t pc, uint8_t a,
                           int budget);

// Returns how the init routine ended (returned, BRK or illegal); an exhausted budget
// stops the relocation.
emu::RunResult call_init(Session& session, emu::Machine& machine, uint16_t address, int subtune);
// Returns how the play routine (or the frame's interrupt handlers, for address 0) of
// frame `frame` ended; an exhausted budget stops the relocation unless forced. `prefix`
// names the version in the messages.
emu::RunResult call_play(Session& session, emu::Machine& machine, uint16_t address, int frame,
                         const char* prefix);

}  // namespace relocation
