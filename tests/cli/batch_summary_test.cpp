// The batch summary in process: the one-line reason taken from a tune's report, and the
// batch's status from its rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/batch_summary.h"

namespace {

TEST(BatchSummary, ReasonIsTheStopOrTheVerdict) {
  struct Case {
    const char* log;
    const char* reason;
  };
  const std::vector<Case> cases = {
      // The verdict, even with the free-region line of -v after it.
      {"Tune\nVerifying relocated subtune 1\nRelocation successful.\nLargest unused region:     $3100-$9fff\n",
       "Relocation successful."},
      // A failure verdict ends with an empty line.
      {"Tune\nFatal Error: Relocation failed; too many mismatching pitches.\n\n",
       "Relocation failed; too many mismatching pitches."},
      // Direct messages before the stop.
      {"Inconsistency detected! Byte at $100d can't be...\nFatal Error: No solution found", "No solution found"},
      // File errors carry the system's reason on the next line.
      {"Error reading in.sid\nNo such file or directory\n", "Error reading in.sid: No such file or directory"},
      {"Tune\nRelocation successful.\nFatal Error: fwrite\nNo space left on device\n",
       "fwrite: No space left on device"},
      // Direct stops without the prefix: the first report of a wrong state; the last line.
      {"Tune\nWrong SID state! At time 0, $d404 should be $10, but the relocated code has written $30.\n"
       "Wrong SID state! 3 more differences in subtune 1 not shown.\n",
       "Wrong SID state! At time 0, $d404 should be $10, but the relocated code has written $30."},
      {"Tune\nAnalysing subtune 1\nCouldn't determine address of playroutine.",
       "Couldn't determine address of playroutine."},
      {"", ""},
      // With --auto, the last try's: not an earlier try's stop with every line after it.
      {"Tune\nFatal Error: Verification failed\nRetrying with -u: the analysis stopped at the undocumented "
       "opcode $a7.\nTune\nRelocation successful.\nRelocated tune: $3000-$3030, init $3000, play $3003, zero page "
       "none, needed -u\n",
       "Relocation successful."},
      {"Tune\nFatal Error: Max cycles exhausted during init routine. Infinite loop?\nRetrying with --init-cycles "
       "10000000: the init routine ran out of cycles.\nTune\nFatal Error: No solution found\n",
       "No solution found"},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::reason_of(c.log), c.reason) << c.log;
}

TEST(BatchSummary, StatusIsTheFirstLowCodeWithEveryBit) {
  const auto status_of = [](std::vector<int> statuses) {
    std::vector<cli::TuneRow> rows(statuses.size());
    for (size_t i = 0; i < rows.size(); ++i) rows[i].status = statuses[i];
    return cli::batch_status(rows);
  };
  EXPECT_EQ(status_of({}), 0);
  EXPECT_EQ(status_of({0, 32, 64 | 16}), 32 | 64 | 16);
  EXPECT_EQ(status_of({32, 10 | 64, 7, 128}), 10 | 32 | 64 | 128);
  EXPECT_EQ(cli::bit_names(16 | 128 | 9, ","), "INCOMPLETE,FORCED");
}

}  // namespace
