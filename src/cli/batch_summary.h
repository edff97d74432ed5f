// The batch's summary: one row per tune (its status, the reason in one line, what the
// relocation settled), the lines on stdout, the rows of summary.tsv, the closing count
// and the batch's exit status.
#pragma once

#include <string>
#include <vector>

#include "tunemover/tunemover.h"

namespace cli {

struct TuneRow {
  std::string file;  // the input as given
  int status = 0;
  std::string log;  // every message of the tune, as the one-tune command line prints them
  std::vector<tunemover::Diagnostic> diagnostics;  // the same lines as records
  std::vector<tunemover::Diagnostic> log_error;    // what writing the log itself printed, if it failed
  tunemover::Placement placement;
  double seconds = 0;
};

// The one line that says why, from a tune's records: the stop (without "Fatal Error: ",
// with the lines that give its cause after ": "), or for a failed verification what
// failed where ("Wrong SID state! subtune 2 at frame 80: $d404", "Player check of
// subtune 3: ..."); without a stop, what a forced verification found, else the verdict,
// else the last line. Then "; " and every remedy the records name ("-u executes it",
// "pages $08-$6f fit").
std::string reason_of(const std::vector<tunemover::Diagnostic>& records);
// The names of the status bits set in `status`, joined by `separator`.
std::string bit_names(int status, const char* separator);

// "STATUS CODE INPUT: REASON (BITS)".
std::string row_line(const TuneRow& row);
std::string tsv_header();
std::string tsv_row(const TuneRow& row);
// "%d tunes: %d relocated, %d failed", then the count of each low code and bit seen.
std::string closing_count(const std::vector<TuneRow>& rows);
// The OR of all bits seen, with the low code of the first failing tune (0 if none).
int batch_status(const std::vector<TuneRow>& rows);

}  // namespace cli
