// Many tunes at once: every input relocated with the same options into one folder, each
// in a session of its own on a pool of threads, with a log per tune, a line per tune and
// a closing count on stdout, and DIR/summary.tsv.
#pragma once

#include <string>

#include "cli/options.h"

namespace cli {

struct BatchEnd {
  int status;  // the batch's exit status
  int signal;  // the SIGINT, SIGTERM or SIGHUP that stopped the batch, 0 if none came
};

// Runs the batch of `command` (which has output_dir set). SIGINT, SIGTERM and SIGHUP are
// held in every thread while it runs: after one of them no further tune starts, the
// tunes in progress are finished and written, the summary covers the finished ones, and
// the signal is returned for the caller to end with.
BatchEnd run_batch(const Command& command);

// Where a tune of the batch goes: DIR/<the input's file name>, its extension changed to
// .prg or .bin for those kinds. The output's bytes are the relocation's, as for a single
// tune.
std::string batch_output_path(const std::string& dir, const std::string& input,
                              tunemover::OutputKind kind = tunemover::OutputKind::sid);

}  // namespace cli
