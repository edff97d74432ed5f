// One tune from its file to its output file, as the command line does it: the input
// read, the output's name checked, the relocation, the output written.
#pragma once

#include <cstdio>
#include <vector>

#include "tunemover/tunemover.h"

namespace cli {

struct TuneRun {
  int status;  // the command line's exit status for this tune
  tunemover::Result result;
  bool written = false;        // the output file holds this run's bytes
  bool output_failed = false;  // the output file could not be created or written
  // Every line printed for the tune, the command line's own file errors included.
  std::vector<tunemover::Diagnostic> diagnostics;
};

// Every message, the relocation's report included, goes to `messages` as it is made.
TuneRun run_tune(const char* input, const char* output, const tunemover::Options& options,
                 std::FILE* messages);

}  // namespace cli
