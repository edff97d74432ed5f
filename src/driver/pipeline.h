// The main sequence from an accepted header to the written output file.
#pragma once

#include <cstdint>

namespace driver {

// Runs every step after the header is accepted and ends the process with exit_status.
[[noreturn]] void run_pipeline(const char* output_path);

// One group of out-of-bounds writes; $d400 as first address stands for no group.
void warn_oob_range(uint16_t group_first, uint16_t group_last);

// True for the undocumented opcodes that -u executes.
bool is_stable_undocumented(uint8_t opcode);

}  // namespace driver
