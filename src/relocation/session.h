// One relocation: everything a run changes lives here, built from the settings and the
// input bytes, so that any number of relocations can run in one process, one after the
// other or side by side on threads.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "base/report.h"
#include "base/zeroed.h"
#include "base/settings.h"
#include "emulator/machine.h"
#include "relocation/first_reads.h"
#include "relocation/sidfile.h"
#include "relocation/zp_assign.h"
#include "tracking/analysis.h"

namespace relocation {

class PlayerCheck;

struct Session {
  // The first IMAGE_SIZE bytes of `input` are the file, as reading it would give them.
  // With a stream the report is written to it as it is made, else kept in report.text().
  Session(const base::Settings& settings, std::span<const uint8_t> input, std::FILE* stream = nullptr);

  base::Settings settings;
  base::Reporter report;

  Image image{};  // the input file; bytes past its end read as zero
  int image_len = 0;
  Image new_image{};
  SidInfo sid_info{};

  // Source range and displacement, fixed before the analysis.
  uint16_t reloc_start = 0;  // low byte $00
  uint16_t reloc_end = 0;    // low byte $ff
  uint16_t reloc_delta = 0;  // low byte $00
  PageMove page_move() const { return {reloc_start, reloc_end, reloc_delta}; }
  // Pages of a range widened by the workspace next to the data, for a second try.
  int widened_first_page = -1;
  int widened_last_page = -1;

  base::Zeroed<emu::Machine> machines[2];
  emu::Machine& machine_a;  // the input tune
  emu::Machine& machine_b;  // the relocated one
  // Where the last run ended, for reports of a cut-short analysis.
  uint16_t last_stop_pc = 0;
  uint8_t last_stop_opcode = 0;

  // Alive from the start of the analysis until the image is rewritten.
  std::unique_ptr<tracking::Analysis> analysis;
  ZpMap zp_map{};
  // Once zp_map holds the assignment: which zero-page addresses the analysis saw written
  // (the verification writes to machine A's map too).
  bool zp_assigned = false;
  std::array<uint8_t, 256> zp_written{};
  // The zero page's first reads, watched during the analysis, and the addresses that
  // stay because of what the watch or the facts found.
  FirstReads zp_watch{};
  ZpSet zp_pinned{};

  // Verification: a failure that -f let through, and the "Wrong SID state! " reports of
  // the subtune being verified.
  bool verification_failed = false;
  int64_t wrong_sid_states = 0;

  // The player check, started with the run so that the original's renders overlap the
  // analysis (see player_check.h); going, it stops whatever it still renders.
  std::shared_ptr<PlayerCheck> player_check;

  // The bytes of the output file, once the relocation has come to writing it.
  std::vector<uint8_t> output;
};

// Ends the relocation with "Fatal Error: Relocation cancelled" and the cancelled bit
// once the caller's stop token asks for it; called between steps and every few frames.
void check_cancelled(Session& session);
// Tells the caller's progress callback, if any, of a step done.
void report_progress(const Session& session, const tunemover::Progress& step);

// Runs the whole relocation: the header check, the summary line and every step up to
// the output bytes. Returns the exit status; every stop ends here as a value, and so
// does every exception (see stop_for_exception).
int run_session(Session& session);

// The exit status of a relocation ended by `thrown`, with the line that says why: a
// stop's own status; memory the system would not give, EXIT_MEMORY; any other exception,
// EXIT_INTERNAL. The bits gathered so far in `report` are kept.
int stop_for_exception(base::Reporter& report, std::exception_ptr thrown);

}  // namespace relocation
