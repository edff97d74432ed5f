// The entry into the runs with I/O; the tracked instantiations are in io_run_tracked.cpp.
#include "relocation/io_run.h"

#include "emulator/run.h"
#include "relocation/session.h"
#include "tracking/analysis.h"

namespace emu {
// The two declarations stop this file from instantiating the tracked loops itself. Their template
// arguments must match the calls in run_with_io exactly, or the compiler is free to instantiate
// another loop here.
extern template RunResult run<RunConfig<tracking::Tracker, false, false, true>>(Machine&, const tracking::Tracker&,
                                                                                Registers&, int, uint64_t*,
                                                                                uint64_t*);
extern template RunResult run<RunConfig<tracking::Tracker, true, false, true>>(Machine&, const tracking::Tracker&,
                                                                               Registers&, int, uint64_t*,
                                                                               uint64_t*);
}  // namespace emu

namespace relocation {

emu::RunResult run_with_io(Session& session, emu::Machine& machine, emu::Registers& regs, int budget) {
  const bool undocumented = session.settings.undocumented;
  // Without an analysis there is nothing to track into, and this return must come before the
  // pointer is dereferenced below.
  if (!session.analysis) return emu::run_plain_io(machine, regs, budget, undocumented);
  tracking::Analysis& analysis = *session.analysis;
  const tracking::RuleSettings& settings = analysis.rules.settings();
  // Built afresh for each call, because it points into the current analysis: run_pipeline discards
  // that and makes another, with other range bounds, when it widens the source range.
  const tracking::Tracker tracker{&analysis.rules, &analysis.sources, analysis.facts.status_table,
                                  settings.reloc_start, settings.reloc_end};
  // The opcode setting is known only at run time but is a template argument, so it is chosen once
  // per run here.
  return undocumented
             ? emu::run<emu::RunConfig<tracking::Tracker, true, false, true>>(machine, tracker, regs, budget)
             : emu::run<emu::RunConfig<tracking::Tracker, false, false, true>>(machine, tracker, regs, budget);
}

}  // namespace relocation
