// The batch summary in process: the one-line reason taken from a tune's records, and the
// batch's status from its rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/batch_summary.h"

namespace {

using tunemover::Diagnostic;
using tunemover::Kind;

Diagnostic line(Kind kind, const char* code, const char* text) {
  Diagnostic d;
  d.kind = kind;
  d.code = code;
  d.text = text;
  return d;
}

Diagnostic with(Diagnostic d, int subtune, long frame, int address, const char* remedy = "") {
  d.subtune = subtune;
  d.frame = frame;
  d.address = address;
  d.remedy = remedy;
  return d;
}

TEST(BatchSummary, ReasonIsTheStopOrTheVerdictWithItsRemedies) {
  struct Case {
    std::vector<Diagnostic> records;
    const char* reason;
  };
  const Diagnostic summary = line(Kind::info, "summary", "Tune, Author, 2026, $1000-$10ff, 2 subtunes");
  const Diagnostic verification_failed = line(Kind::stop, "verification_failed", "Fatal Error: Verification failed");
  const std::vector<Case> cases = {
      // The verdict, even with the free-region line of -v after it.
      {{summary, line(Kind::verdict, "successful", "Relocation successful."),
        line(Kind::detail, "free_region", "Largest unused region:     $3100-$9fff")},
       "Relocation successful."},
      // A failure verdict is a stop, followed by an empty line.
      {{summary, line(Kind::stop, "too_many_pitches", "Fatal Error: Relocation failed; too many mismatching pitches."),
        line(Kind::info, "info", "")},
       "Relocation failed; too many mismatching pitches."},
      // Hints after the stop are remedies; the error before it stays out.
      {{line(Kind::error, "inconsistency", "Inconsistency detected! Byte at $100d can't be..."),
        line(Kind::stop, "no_solution", "Fatal Error: No solution found"),
        with(line(Kind::hint, "hint_keep_zp", "Hint: ... keeping the zero page with -k may help."), -1, -1, -1,
             "keeping the zero page with -k may help")},
       "No solution found; keeping the zero page with -k may help"},
      // File errors carry the system's reason on the next line.
      {{line(Kind::stop, "read_failed", "Error reading in.sid"),
        line(Kind::cause, "system_error", "No such file or directory")},
       "Error reading in.sid: No such file or directory"},
      {{summary, line(Kind::verdict, "successful", "Relocation successful."),
        line(Kind::stop, "write_failed", "Fatal Error: fwrite"),
        line(Kind::cause, "system_error", "No space left on device")},
       "fwrite: No space left on device"},
      // A failed verification says what failed, in which subtune and when.
      {{summary,
        with(line(Kind::error, "wrong_sid_state", "Wrong SID state! At time 80, $d404 should be $41, but ..."), 2, 80,
             0xd404),
        with(line(Kind::error, "wrong_sid_state", "Wrong SID state! At time 90, $d40b should be $41, but ..."), 2, 90,
             0xd40b),
        line(Kind::verdict, "forced", "Relocation forced: verification failed, output written anyway.")},
       "Wrong SID state! subtune 2 at frame 80: $d404"},
      {{with(line(Kind::error, "wrong_sid_state", "Wrong SID state! After the init routine, $d418 ..."), 1, -1, 0xd418)},
       "Wrong SID state! subtune 1 after init: $d418"},
      {{with(line(Kind::error, "player_check_different",
                  "Player check of subtune 3: the relocated tune sounds different from 1.26 s on"),
             3, -1, -1),
        verification_failed},
       "Player check of subtune 3: the relocated tune sounds different from 1.26 s on"},
      // The remedy a warning named earlier in the log.
      {{with(line(Kind::warning, "undocumented_opcode", "Warning: $a7 is a stable undocumented opcode; -u executes it."),
             1, -1, 0x1234, "-u executes it"),
        with(line(Kind::error, "verify_run_stopped", "New version: Illegal opcode"), 1, -1, -1), verification_failed},
       "Verification of subtune 1: New version: Illegal opcode; -u executes it"},
      // A refused destination says which pages fit.
      {{line(Kind::info, "relocating", "Relocating from $1000-$2fff to $c000-$dfff"),
        with(line(Kind::stop, "destination_over_io",
                  "Fatal Error: The relocated tune ($c000-$dfff) would overlap the I/O area at $d000-$dfff."),
             -1, -1, -1, "pages $08-$b0 fit")},
       "The relocated tune ($c000-$dfff) would overlap the I/O area at $d000-$dfff; pages $08-$b0 fit"},
      // A remedy the reason already says is not said twice.
      {{line(Kind::stop, "zp_full", "Fatal Error: Can't fit all zero-page addresses into specified range ($f0-$ff)."),
        with(line(Kind::cause, "zp_count",
                  "The tune uses 20 zero-page addresses; the range $f0-$ff holds 16. Widen it with -z, or keep the "
                  "zero page with -k."),
             -1, -1, -1, "widen it with -z, or keep the zero page with -k")},
       "Can't fit all zero-page addresses into specified range ($f0-$ff).: The tune uses 20 zero-page addresses; the "
       "range $f0-$ff holds 16. Widen it with -z, or keep the zero page with -k."},
      // A stop without the prefix.
      {{summary, line(Kind::info, "analysing", "Analysing subtune 1"),
        line(Kind::stop, "no_play_address", "Couldn't determine address of playroutine.")},
       "Couldn't determine address of playroutine."},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::reason_of(c.records), c.reason) << tunemover::report_text(c.records);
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
