// A fresh analysis for the tracking and solver tests: its own reporter (whose text is
// what the analysis printed), memory, facts, lists and rules, with the status table of
// `size` program bytes loaded at `load_address` and the pages `first_page`-`last_page`
// as the range to relocate. Nothing is shared between two of them. Beside it, the small
// helpers those tests share: flags set by hand, lists built from offsets, a blank
// machine, tiny programs run tracked, and the status of a stop.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "base/report.h"
#include "emulator/machine.h"
#include "tracking/analysis.h"

namespace testsupport {

struct AnalysisSetup {
  uint16_t load_address = 0x1000;
  uint16_t size = 0x100;
  uint8_t first_page = 0x10;
  uint8_t last_page = 0x10;
  int verbosity = 0;
  bool zp_reloc_enabled = true;
  std::size_t memory_limit = std::size_t{1} << 30;
};

struct TestAnalysis {
  explicit TestAnalysis(const AnalysisSetup& setup = {})
      : analysis(std::make_unique<tracking::Analysis>(
            report, tracking::AnalysisSettings{
                        .rules = {.reloc_start = static_cast<uint16_t>(setup.first_page << 8),
                                  .reloc_end = static_cast<uint16_t>(setup.last_page << 8 | 0xff),
                                  .zp_reloc_enabled = setup.zp_reloc_enabled,
                                  .verbosity = setup.verbosity},
                        .memory_limit = setup.memory_limit})),
        load_address(setup.load_address) {
    analysis->facts.create_table(setup.load_address, setup.size);
  }

  tracking::Facts& facts() { return analysis->facts; }
  tracking::Rules& rules() { return analysis->rules; }
  tracking::Sources& sources() { return analysis->sources; }
  tracking::AnalysisMemory& memory() { return analysis->memory; }

  // Flags set by hand void whatever the rules remember about earlier uses.
  uint8_t& bits(uint16_t offset) {
    ++facts().generation;
    return facts().bits(offset);
  }
  uint8_t bits(uint16_t offset) const { return analysis->facts.bits(offset); }

  // The list with `offsets` in this order (the first is the most recent addition), made
  // by this analysis's own lists, so static offsets are left out (all but one, when all
  // are static).
  tracking::SourceList list_of(const std::vector<uint16_t>& offsets) {
    tracking::SourceList list = nullptr;
    for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) list = sources().add(*it, list);
    return list;
  }

  // Loads `program` at the load address with its lists, then runs it tracked from there
  // (A = 0, empty stack).
  emu::RunResult run_program(emu::Machine& machine, const std::vector<uint8_t>& program,
                             int budget = 10000, bool undocumented = false) {
    tracking::load_tracked(*analysis, machine, program.data(), load_address,
                           static_cast<uint16_t>(program.size()));
    emu::Registers regs = emu::call_registers(load_address, 0);
    return tracking::run_tracked(*analysis, machine, regs, budget, undocumented);
  }

  base::Reporter report;
  std::unique_ptr<tracking::Analysis> analysis;
  uint16_t load_address;
};

// A machine with every cell, list and map cleared (too big for the stack).
inline std::unique_ptr<emu::Machine> blank_machine() { return std::make_unique<emu::Machine>(); }

// A blank machine whose written map holds `zp_addresses`.
inline std::unique_ptr<emu::Machine> machine_writing(std::initializer_list<int> zp_addresses) {
  auto machine = blank_machine();
  for (int a : zp_addresses) machine->written_map[static_cast<std::size_t>(a)] = 1;
  return machine;
}

// The status of the stop that `body` must end in, or -1 when it returns.
template <typename Body>
int stop_status(Body&& body) {
  try {
    body();
  } catch (const base::Stop& stop) {
    return stop.status;
  }
  return -1;
}

}  // namespace testsupport
