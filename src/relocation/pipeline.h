// The main sequence from an accepted header to the bytes of the output file.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/report.h"
#include "emulator/machine.h"
#include "relocation/plan.h"
#include "relocation/sidfile.h"
#include "relocation/stages.h"
#include "tunemover/tunemover.h"

namespace relocation {

struct Session;

// Runs every stage after the header is accepted and returns the output file's bytes;
// `placement` gets each stage's part as it is made. A stop travels up as base::Stop.
std::vector<uint8_t> run_pipeline(Session& session, const Tune& tune, tunemover::Placement& placement);

// The placement's parts: the header's (once its layout is read: data_offset set), the
// plan's, and the zero page's.
void record_header(tunemover::Placement& placement, const SidInfo& info);
void record_plan(tunemover::Placement& placement, const SidInfo& info, const Plan& plan);
void record_zero_page(tunemover::Placement& placement, const Solution& solution);

// The facts stage in its two steps, for callers that look at the analysis after a stop:
// the analysis of `range` (moving by `plan`, when the destination is known before), then
// every subtune analysed on `machine_a`.
Facts start_analysis(Session& session, const Tune& tune, SourceRange range, const std::optional<Plan>& plan);
void analyse_subtunes(Session& session, const Tune& tune, Facts& facts, emu::Machine& machine_a);

// The stop when -r does not contain the tune's data.
[[noreturn]] void refuse_source_range(base::Reporter& report, const SidInfo& sid_info);

// One group of out-of-bounds writes; $d400 as first address stands for no group.
void warn_oob_range(base::Reporter& report, bool quiet, uint16_t group_first, uint16_t group_last);

// True for the undocumented opcodes that -u executes, followed by `operand`.
bool is_stable_undocumented(uint8_t opcode, uint8_t operand);

}  // namespace relocation
