// tunemover as a library: relocate one SID tune (a PSID/RSID file image) in memory, with
// the same checks, report, exit status and output bytes as the command line. Each call
// is a relocation of its own; calls may run on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace tunemover {

// What the output bytes are: a SID file as the input, or the relocated program as a C64
// program file (the load address, two bytes little-endian, then the data) or the data
// alone.
enum class OutputKind { sid, prg, bin };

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
  int player_check = 10;
  int player_check_threads = 0;  // 0: one per core
  // Bytes the analysis may hold for its provenance lists and constraints; past them the
  // relocation stops with status 15.
  std::size_t memory_limit = std::size_t{1} << 30;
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
};

// Options out of the command line's ranges are refused as it refuses them: status 6,
// its "Fatal Error: " line in the report, nothing analysed. No exception leaves a call:
// memory the system won't give ends it with status 15, anything unforeseen with 14,
// each with a line that says so.
Result relocate(std::span<const uint8_t> input, const Options& options);

// The same, with the report written to `report_stream` line by line as it is made (the
// command line's progress); Result::report stays empty.
Result relocate(std::span<const uint8_t> input, const Options& options, std::FILE* report_stream);

}  // namespace tunemover
