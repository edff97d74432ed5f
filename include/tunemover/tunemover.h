// tunemover as a library: relocate one SID tune (a PSID/RSID file image) in memory, with
// the same checks, report, exit status and output bytes as the command line. Each call
// is a relocation of its own; calls may run on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "tunemover/diagnostic.h"
#include "tunemover/status.h"
#include "tunemover/version.h"

namespace tunemover {

// What the output bytes are: a SID file as the input, or the relocated program as a C64
// program file (the load address, two bytes little-endian, then the data) or the data
// alone.
enum class OutputKind { sid, prg, bin };

// What a relocation has done so far, for a progress display.
struct Progress {
  enum class Step {
    subtune_analysed,     // `subtune` of `subtunes` has been run with tracking
    frames_verified,      // `frames` of `subtune` have been played by both versions
    player_check_done,    // the player check of `subtune` has a verdict
  };
  Step step;
  int subtune;   // 1-based
  int subtunes;  // of the tune
  long frames;   // frames_verified: how many, so far, of `frames_total`
  long frames_total;
};

struct Options {  // defaults as the command line's
  int page = 0x10, zp_first = 0x80, zp_last = 0xff;
  bool keep_zp = false;                     // -k
  int reloc_first = -1, reloc_last = -1;    // -r, -1: from the file
  int tolerance = 2;
  bool strict = false, force = false, undocumented = false;
  int verbosity = 0;
  bool quiet = false;
  int frames = 100000, init_cycles = 1000000, play_cycles = 20000;
  int nmi_calls = 200, nmi_cycles = 1000;  // NMIs per frame and their budget (no play address)
  OutputKind output_kind = OutputKind::sid;
  int threads = 0;  // subtunes verified at once; 0: one per core
  // Seconds of every subtune played in the C64 player by both versions; 0: no check.
  // A library built without the player runs no check.
  int player_check = 30;
  int player_check_threads = 0;  // 0: one per core
  // Bytes the analysis may hold for its provenance lists and constraints; past them the
  // relocation stops with status 15.
  std::size_t memory_limit = std::size_t{1} << 30;
  // The check renders with reSID at 8 kHz without the filter; true: with reSIDfp at
  // 44.1 kHz, as the command-line player does (about four times the cost).
  bool player_engine_exact = false;

  // Called as the relocation goes on, from the thread that does the step (subtunes are
  // verified and checked on threads of their own), one call at a time; it must not
  // throw. May be empty.
  std::function<void(const Progress&)> progress = {};
  // Once a stop is requested the relocation ends soon after with Status::cancelled,
  // its report cut short by "Fatal Error: Relocation cancelled" and no output.
  std::stop_token stop = {};
};

// What a relocation settled, as far as it came; each group is valid only when its flag is set.
struct Placement {
  bool header_read = false;  // the header was accepted
  int subtunes = 0;
  bool range_fixed = false;  // the source range and the displacement were fixed
  int source_first = 0, source_last = 0;
  int dest_first = 0, dest_last = 0;
  int init = 0, play = 0;  // in the relocated tune; play 0: the header gives none
  bool zp_assigned = false;  // the zero-page addresses the tune writes, and where they went
  std::vector<uint8_t> zp_old, zp_new;
};

struct Result {
  int status;                   // exactly the command line's exit status
  std::string report;           // exactly what the command line prints on stdout
  std::vector<uint8_t> output;  // the bytes the command line would write, of Options::output_kind;
                                // empty when it writes nothing
  Placement placement;
  std::vector<Diagnostic> diagnostics = {};  // every line of the report, in order, as records
};

// Options out of the command line's ranges are refused as it refuses them: status 6,
// its "Fatal Error: " line in the report, nothing analysed. No exception leaves a call:
// memory the system won't give ends it with status 15, anything unforeseen with 14,
// each with a line that says so.
TUNEMOVER_API Result relocate(std::span<const uint8_t> input, const Options& options);

// The same, with the report written to `report_stream` line by line as it is made (the
// command line's progress); Result::report stays empty, Result::diagnostics does not.
TUNEMOVER_API Result relocate(std::span<const uint8_t> input, const Options& options, std::FILE* report_stream);

// A run of destination pages, first to last.
struct PageRange {
  int first, last;
};

// What the header says and what relocate() would do with it, without running the tune.
struct Inspection {
  int status = 0;  // 0, the header's refusal (1-5), or 12 when -r does not contain the data
  std::vector<Diagnostic> diagnostics;  // the lines relocate() prints up to that point
  bool rsid = false;
  int header_version = 0;
  std::string name, author, released;
  int subtunes = 0, start_subtune = 0;  // start_subtune 1-based
  int load_first = 0, load_last = 0;    // the program data
  int init = 0, play = 0;               // play 0: the tune plays from its interrupts
  bool ntsc = false;
  std::vector<int> sid_addresses;       // $d400 first, then the ones the header declares
  int source_first = 0, source_last = 0;  // the pages moved ($1000-$1fff), from the file or -r
  // The -p values whose destination passes the range checks (status 12 otherwise),
  // whether options.page is one of them, and the first one from $08 up that also lies
  // clear of the ROMs and of the tune's own pages where one does (-1: none fits).
  // Memory the tune writes outside itself is found only by running it.
  std::vector<PageRange> fitting_pages;
  bool page_fits = false;
  int suggested_page = -1;
};

TUNEMOVER_API Inspection inspect(std::span<const uint8_t> input, const Options& options = {});

}  // namespace tunemover
