// A fresh analysis for the tracking and solver tests: its own reporter (whose text is
// what the analysis printed), memory, facts, lists and rules, with the status table of
// `size` program bytes loaded at `load_address` and the pages `first_page`-`last_page`
// as the range to relocate. Nothing is shared between two of them.
#pragma once

#include <cstdint>
#include <memory>

#include "base/report.h"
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
                        .memory_limit = setup.memory_limit})) {
    analysis->facts.create_table(setup.load_address, setup.size);
  }

  tracking::Facts& facts() { return analysis->facts; }
  tracking::Rules& rules() { return analysis->rules; }
  tracking::Sources& sources() { return analysis->sources; }

  base::Reporter report;
  std::unique_ptr<tracking::Analysis> analysis;
};

}  // namespace testsupport
