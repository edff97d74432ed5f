// One driver for "call N of subtune S": call 0 is the init call, call n the play call of
// frame n - 1 (without a play address, the frame's interrupt handlers and the main level
// init left). The analysis, both verification machines and the first-read replays all
// run a subtune's calls through it, so they make the same runs in the same order with
// the same machine around them; what differs is only how a run is made (tracked or
// plain) and what is reported of a run that did not return, which `Runs` gives:
//   emu::RunResult run(emu::Machine&, emu::Registers&, int budget, bool model)
//       one run from the registers, on the C64 model when `model` (else flat memory);
//   uint16_t vector(emu::Machine&, uint16_t vector)
//       the handler's address an interrupt reads from `vector`;
//   emu::RunResult ended(emu::RunResult)
//       what becomes of a play call or a handler that ended: the result the frame goes
//       on with (a report, or a stop, is the caller's).
#pragma once

#include <cstdint>
#include <type_traits>

#include "base/settings.h"
#include "emulator/machine.h"
#include "relocation/interrupts.h"
#include "relocation/sidfile.h"

namespace relocation {

// The addresses of the version being called: the relocated one's differ from the input's.
struct Routines {
  uint16_t init, play;
};

// Runs call `call` of `subtune`. An init of a tune without a play address that runs out of
// its budget leaves its main level and counts as returned; any other init ends as its run
// did (the caller reports an exhausted budget).
template <class Runs>
emu::RunResult drive_call(emu::Machine& machine, const SidInfo& info, const base::Settings& settings,
                          Routines routines, int subtune, int call, Runs&& runs) {
  const bool model = c64_model(info);
  if (call == 0) {
    // A BASIC program finds its subtune where the system's player puts it.
    if (info.basic) machine.contents[0x030c] = static_cast<uint8_t>(subtune);
    const bool interrupts = interrupt_driven(info);
    if (interrupts) machine.main_level = emu::Machine::MainLevel{};
    emu::Registers regs = emu::call_registers(routines.init, static_cast<uint8_t>(subtune & 0xff));
    const emu::RunResult result = runs.run(machine, regs, settings.init_cycles, model);
    // A tune that plays from its interrupts may end its init in a main loop of its own,
    // which goes on between the interrupts.
    if (interrupts) {
      // The frames run on from here; NMIs come from here on.
      machine.main_level.until = machine.video.cycle;
      machine.video.nmi_seen = machine.video.cycle;
      if (result == emu::RunResult::cycles) {
        start_main_level(machine, regs);
        return emu::RunResult::returned;
      }
    }
    // The play calls come at the start of the frames after the one init ended in.
    if (!interrupts && model) machine.main_level.until = (machine.video.cycle / frame_cycles(info) + 1) * frame_cycles(info);
    return result;
  }
  const int frame = call - 1;
  if (routines.play != 0) {
    // The C64 player's driver calls play once a frame, at the same line each time.
    if (model) machine.video.cycle = machine.main_level.until + static_cast<uint64_t>(frame) * frame_cycles(info);
    emu::Registers regs = emu::call_registers(routines.play, 0);
    return runs.ended(runs.run(machine, regs, settings.play_cycles, model));
  }
  return ClockedFrame<std::remove_reference_t<Runs>>(machine, info, settings, runs).run();
}

}  // namespace relocation
