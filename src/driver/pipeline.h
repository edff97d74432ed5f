// The main sequence from an accepted header to the written output file.
#pragma once

namespace driver {

// Runs every step after the header is accepted and ends the process with exit_status.
[[noreturn]] void run_pipeline(const char* output_path);

}  // namespace driver
