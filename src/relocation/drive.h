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
    // which goes on after each frame's interrupts.
    if (result == emu::RunResult::cycles && interrupts) {
      start_main_level(machine, regs);
      return emu::RunResult::returned;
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
  const auto handler_call = [&](uint16_t vector, int cycles) {
    const bool irq = vector == active_irq_vector(machine);
    const emu::RunResult result = as_handler(machine, [&] {
      emu::Registers regs = interrupt_registers(runs.vector(machine, vector));
      emu::RunResult ran = runs.run(machine, regs, cycles, true);
      // An IRQ handler that plays a whole sample holds the machine as long as it takes
      // on a C64: it goes on where it stopped, with its lists, up to init's budget.
      if (ran == emu::RunResult::cycles && irq && settings.init_cycles > cycles) {
        machine.main_level.resume = true;
        ran = runs.run(machine, regs, settings.init_cycles - cycles, true);
      }
      return ran;
    });
    return runs.ended(result);
  };
  const auto main_level = [&](int budget) {
    const emu::RunResult result = runs.run(machine, machine.main_level.regs, budget, true);
    return result == emu::RunResult::cycles ? result : runs.ended(result);
  };
  return frame_with_main_level(machine, info, settings, frame, handler_call, main_level);
}

}  // namespace relocation
