// Loading for the analysis, and the tracked entry into the run loop.
#include "tracking/analysis.h"

#include "c64/memory.h"
#include "emulator/run.h"

namespace emu {
// The four loops run_tracked chooses between are instantiated in another translation unit, and
// these declarations keep this one from instantiating them again. A configuration added to
// run_tracked needs its own declaration here and an instantiation there.
extern template RunResult run<RunConfig<tracking::Tracker, false>>(Machine&, const tracking::Tracker&,
                                                                   Registers&, int, uint64_t*, uint64_t*);
extern template RunResult run<RunConfig<tracking::Tracker, true>>(Machine&, const tracking::Tracker&,
                                                                  Registers&, int, uint64_t*, uint64_t*);
extern template RunResult run<RunConfig<tracking::Tracker, false, false, c64::Memory>>(Machine&, const tracking::Tracker&,
                                                                                Registers&, int, uint64_t*,
                                                                                uint64_t*);
extern template RunResult run<RunConfig<tracking::Tracker, true, false, c64::Memory>>(Machine&, const tracking::Tracker&,
                                                                               Registers&, int, uint64_t*,
                                                                               uint64_t*);
}  // namespace emu

namespace tracking {

// The status table must already cover offsets up to nbytes + 1, because each byte's flags are
// looked up below.
void load_tracked(Analysis& analysis, emu::Machine& machine, const uint8_t* bytes, uint16_t address,
                  uint16_t nbytes) {
  emu::machine_load(machine, bytes, address, nbytes);
  // The cells get new lists below, and a bit left cleared from before would let mark_cell and
  // use_operand_address skip looking at them.
  machine.list_unknown.fill(emu::LIST_NOTHING_KNOWN);
  // A byte found static by an earlier subtune loads without a list, as it always did.
  for (unsigned j = 0; j < nbytes; ++j) {
    // Offsets 0 and 1 are the table's fixed static and relocated entries, so the byte loaded at
    // $1000 has offset 2, counted from a base of $0ffe.
    const auto offset = static_cast<uint16_t>(j + 2);
    // The address wraps at 64K: with a load at $fff0, byte 16 lands at $0000.
    machine.sources[(address + j) & 0xffff] =
        (analysis.facts.bits(offset) & STATUS_STATIC) ? nullptr : analysis.sources.add(offset, nullptr);
  }
}

namespace {
// The provenance policy of the run loop, over this analysis's rules, lists and facts.
Tracker tracker_of(Analysis& analysis) {
  const RuleSettings& settings = analysis.rules.settings();
  // The values follow the field order of Tracker. A range of $1000-$1fff gives first page $10 and
  // span $0f, so one unsigned comparison tests a page: $0f - $10 wraps to $ff and falls outside.
  // The status pointer is a copy, so a Tracker must not outlive a new create_table.
  return Tracker{&analysis.rules,
                 &analysis.sources,
                 analysis.facts.status_table,
                 settings.reloc_start,
                 settings.reloc_end,
                 static_cast<uint8_t>(settings.reloc_start >> 8),
                 static_cast<uint8_t>((settings.reloc_end >> 8) - (settings.reloc_start >> 8)),
                 analysis.rules.operand_needs(),
                 &analysis.facts.generation,
                 analysis.rules.zp_memos()};
}
}  // namespace

emu::RunResult run_tracked(Analysis& analysis, emu::Machine& machine, emu::Registers& regs,
                           int budget, bool undocumented, bool io) {
  analysis.rules.watch_list_unknown(machine);
  const Tracker tracker = tracker_of(analysis);
  // Both flags are template arguments of the loop, so each combination needs its own call.
  if (io)
    return undocumented ? emu::run<emu::RunConfig<Tracker, true, false, c64::Memory>>(machine, tracker, regs, budget)
                        : emu::run<emu::RunConfig<Tracker, false, false, c64::Memory>>(machine, tracker, regs, budget);
  return undocumented ? emu::run<emu::RunConfig<Tracker, true>>(machine, tracker, regs, budget)
                      : emu::run<emu::RunConfig<Tracker, false>>(machine, tracker, regs, budget);
}

uint16_t read_vector_tracked(Analysis& analysis, emu::Machine& machine, uint16_t vector) {
  const Tracker tracker = tracker_of(analysis);
  // The cast wraps a vector at $ffff to take its high byte from $0000.
  const uint16_t vector1 = static_cast<uint16_t>(vector + 1);
  machine.read_map[vector] = 1;
  machine.read_map[vector1] = 1;
  // Low byte first: $34 followed by $12 gives $1234.
  const uint16_t target = static_cast<uint16_t>(machine.contents[vector1] << 8 | machine.contents[vector]);
  // No index register takes part, hence the null list between those of the low and high bytes.
  tracker.use_address(target, machine.sources[vector], nullptr, machine.sources[vector1]);
  return target;
}

}  // namespace tracking
