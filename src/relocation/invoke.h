// Calling a tune's init and play routines: their budgets, and what becomes of a run that
// does not return. While an analysis is given the runs are tracked.
#pragma once

#include <cstdint>

#include "base/report.h"
#include "base/settings.h"
#include "emulator/machine.h"
#include "relocation/remedy.h"
#include "relocation/sidfile.h"

namespace tracking {
struct Analysis;
}

namespace relocation {

// What routine calls need beside the machine: the settings, the report their lines and
// stops go to, the remedies an exhausted budget notes, the tune's header, and while an
// analysis is given, the analysis that tracks the runs. A verification thread has one of
// its own with its own report.
struct Calls {
  const base::Settings& settings;
  base::Reporter& report;
  Remedies& remedies;
  const SidInfo& info;
  tracking::Analysis* analysis = nullptr;
  // Where the last run ended, for reports of a cut-short analysis.
  uint16_t last_stop_pc = 0;
  uint8_t last_stop_opcode = 0;
};

// An untracked machine holding `image`'s tune at `load_address`, with the machine state
// its init expects.
void load_plain(emu::Machine& machine, const Image& image, const SidInfo& sid_info, uint16_t load_address);

// One routine call from the call registers; prints the illegal-opcode line when the run
// ends at one and notes where it stopped.
emu::RunResult run_routine(Calls& calls, emu::Machine& machine, uint16_t pc, uint8_t a,
                           int budget);

// Returns how the init routine ended (returned, BRK or illegal); an exhausted budget
// stops the relocation.
emu::RunResult call_init(Calls& calls, emu::Machine& machine, uint16_t address, int subtune);
// Returns how the play routine (or the frame's interrupt handlers, for address 0) of
// frame `frame` ended; an exhausted budget stops the relocation unless forced. `prefix`
// names the version in the messages.
emu::RunResult call_play(Calls& calls, emu::Machine& machine, uint16_t address, int frame,
                         const char* prefix);

}  // namespace relocation
