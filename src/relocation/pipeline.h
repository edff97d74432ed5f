// The main sequence from an accepted header to the bytes of the output file.
#pragma once

#include <cstdint>

#include "base/report.h"
#include "relocation/sidfile.h"

namespace relocation {

struct Session;

// Runs every step after the header is accepted and leaves the output in session.output;
// a stop travels up as base::Stop.
void run_pipeline(Session& session);

// The stop when -r does not contain the tune's data.
[[noreturn]] void refuse_source_range(base::Reporter& report, const SidInfo& sid_info);

// One group of out-of-bounds writes; $d400 as first address stands for no group.
void warn_oob_range(base::Reporter& report, bool quiet, uint16_t group_first, uint16_t group_last);

// True for the undocumented opcodes that -u executes, followed by `operand`.
bool is_stable_undocumented(uint8_t opcode, uint8_t operand);

}  // namespace relocation
