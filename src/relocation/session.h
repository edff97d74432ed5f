// One relocation's run: what spans it from the header to the output, built from the
// settings, so that any number of relocations can run in one process, one after the
// other or side by side on threads. The stages' own values (stages.h) are made and
// passed along by the pipeline; none of them lives here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/report.h"
#include "base/settings.h"
#include "relocation/remedy.h"
#include "tunemover/tunemover.h"

namespace relocation {

class PlayerCheck;

struct Session {
  // With a stream the report is written to it as it is made, else kept in report.text().
  explicit Session(const base::Settings& settings, std::FILE* stream = nullptr);

  base::Settings settings;  // with the caller's progress callback and stop token (settings.control)
  base::Reporter report;

  // What the hints and stops printed so far call for (--auto tries them).
  Remedies remedies;
  // With --auto: the options this try adds to the given ones ("-u -k"), for the summary line.
  std::string remedies_added;

  // The player check, started with the run so that the original's renders overlap the
  // analysis (see player_check.h); going, it stops whatever it still renders.
  std::shared_ptr<PlayerCheck> player_check;
};

// What a run leaves: its status, the output file's bytes (empty after a stop) and where
// the stages it got through put the tune.
struct Relocated {
  int status = 0;
  std::vector<uint8_t> output;
  tunemover::Placement placement;
};

// Ends the relocation with "Fatal Error: Relocation cancelled" and the cancelled bit
// once the caller's stop token asks for it; called between steps and every few frames.
void check_cancelled(const base::Settings& settings, base::Reporter& report);
inline void check_cancelled(Session& session) { check_cancelled(session.settings, session.report); }
// Tells the caller's progress callback, if any, of a step done.
void report_progress(const base::Settings& settings, const tunemover::Progress& step);

// Runs the whole relocation of the first IMAGE_SIZE bytes of `input`: the header check,
// the summary line and every stage up to the output bytes. Every stop ends here as a
// status, and so does every exception (see stop_for_exception).
Relocated run_session(Session& session, std::span<const uint8_t> input);

// The exit status of a relocation ended by `thrown`, with the line that says why: a
// stop's own status; memory the system would not give, EXIT_MEMORY; any other exception,
// EXIT_INTERNAL. The bits gathered so far in `report` are kept.
int stop_for_exception(base::Reporter& report, std::exception_ptr thrown);

}  // namespace relocation
