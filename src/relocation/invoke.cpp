// Routine calls. The illegal-opcode line is printed here, right where the run ended,
// so the run loop itself never prints.
#include "relocation/invoke.h"

#include "base/status.h"
#include "c64/memory.h"
#include "relocation/drive.h"
#include "relocation/interrupts.h"
#include "tracking/analysis.h"

namespace relocation {

void load_plain(emu::Machine& machine, const Image& image, const SidInfo& sid_info, uint16_t load_address) {
  emu::machine_load(machine, image.data() + sid_info.data_offset, load_address, sid_info.progsize);
  set_system_environment(machine, sid_info, load_address);
}

using emu::RunResult;

namespace {
const char* result_message(RunResult result) {
  switch (result) {
    case RunResult::brk:
      return "BRK instruction";
    case RunResult::illegal:
      return "Illegal opcode";
    default:
      return "Max cycles exhausted (infinite loop?)";
  }
}

// A run that did not return: what it stopped on. Out of the line of every routine call,
// which returns nearly always.
[[gnu::cold]] void report_stop(Calls& calls, RunResult result, const emu::Registers& regs) {
  // Code in a CIA's registers runs on their counting timers: nothing this machine can play.
  if (system_environment(calls.info) && regs.pc >= 0xdc00 && regs.pc <= 0xddff)
    calls.report.fatal(base::EXIT_NO_PLAY, "cia_as_code",
                         "The tune runs the CIA registers at $%04x as code; this machine has no CIAs.", regs.pc);
  if (result == RunResult::illegal)
    calls.report.as(base::Kind::error, "illegal_opcode", static_cast<uint16_t>(regs.pc + 1)).print("Illegal opcode: $%02x (PC = $%04x)\n", regs.opcode,
                         static_cast<uint16_t>(regs.pc + 1));
}

// `io`: on the C64 model (its banks, the raster and the timers on the clock), else flat.
// `regs` is left as the run stopped.
[[gnu::always_inline]] inline RunResult run_on(Calls& calls, emu::Machine& machine, emu::Registers& regs,
                                              int budget, bool io = false) {
  const bool undocumented = calls.settings.undocumented;
  const RunResult result = calls.analysis
                               ? tracking::run_tracked(*calls.analysis, machine, regs, budget, undocumented, io)
                               : io ? c64::run_plain(machine, regs, budget, undocumented)
                                    : emu::run_plain(machine, regs, budget, undocumented);
  calls.last_stop_pc = regs.pc;
  calls.last_stop_opcode = regs.opcode;
  if (result != RunResult::returned) report_stop(calls, result, regs);
  return result;
}

// The runs of these calls: tracked while an analysis is given.
struct CallRuns {
  Calls& calls;
  const char* prefix;
  RunResult run(emu::Machine& machine, emu::Registers& regs, int budget, bool model) {
    return run_on(calls, machine, regs, budget, model);
  }
  uint16_t vector(emu::Machine& machine, uint16_t vector) {
    if (calls.analysis) return tracking::read_vector_tracked(*calls.analysis, machine, vector);
    return read_vector(machine, vector);
  }
  RunResult ended(RunResult result);
};
}  // namespace

RunResult run_routine(Calls& calls, emu::Machine& machine, uint16_t pc, uint8_t a, int budget) {
  emu::Registers regs = emu::call_registers(pc, a);
  return run_on(calls, machine, regs, budget);
}

RunResult call_init(Calls& calls, emu::Machine& machine, uint16_t address, int subtune) {
  base::Reporter& report = calls.report;
  const RunResult result =
      drive_call(machine, calls.info, calls.settings, Routines{address, 0}, subtune, 0, CallRuns{calls, ""});
  if (result == RunResult::returned) return result;
  // An init routine that never ends leaves nothing to go on with, forced or not.
  if (result == RunResult::cycles) {
    calls.remedies.init_cycles = true;
    report.fatal(report.exit_status | base::EXIT_CYCLES, "init_cycles",
                 "Max cycles exhausted during init routine. Infinite loop?");
  }
  report.as(base::Kind::error, "run_stopped").print("%s\n", result_message(result));
  return result;
}

namespace {
// What becomes of a play call's or a handler's run that did not return.
RunResult ended_play(Calls& calls, RunResult result, const char* prefix) {
  base::Reporter& report = calls.report;
  if (result == RunResult::returned) return result;
  if (result == RunResult::cycles && !calls.settings.force) {
    calls.remedies.play_cycles = true;
    report.fatal(report.exit_status | base::EXIT_CYCLES, "play_cycles",
                 "Max cycles exhausted during playroutine. Infinite loop?");
  }
  // A prefix says which version of the verification it is.
  report.as(base::Kind::error, *prefix != '\0' ? "verify_run_stopped" : "run_stopped")
      .print("%s%s\n", prefix, result_message(result));
  return result;
}

// A returned run, the usual end of every frame's call, goes on without a call.
RunResult CallRuns::ended(RunResult result) {
  return result == RunResult::returned ? result : ended_play(calls, result, prefix);
}

void no_play(Calls& calls, const char* prefix) {
  calls.report.as(base::Kind::stop, "no_play_address").print("%sCouldn't determine address of playroutine.\n", prefix);
  calls.report.stop(base::EXIT_NO_PLAY);
}
}  // namespace

RunResult call_play(Calls& calls, emu::Machine& machine, uint16_t address, int frame,
                    const char* prefix) {
  // Without a play address the frame calls the handlers in the active interrupt vectors,
  // then the main level init left; with none of these after init there is nothing to
  // call. A tune that ends its music later (its main level returns, a handler puts the
  // system's back) is silent from then on, as on the machine.
  if (address == 0 && frame == 0 && !tune_handler(peek_vector(machine, active_irq_vector(machine))) &&
      !nmi_on(machine) && !machine.main_level.active)
    no_play(calls, prefix);
  return drive_call(machine, calls.info, calls.settings, Routines{0, address}, 0, frame + 1,
                    CallRuns{calls, prefix});
}

}  // namespace relocation
