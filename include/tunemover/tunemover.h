// tunemover as a library: relocate one SID tune (a PSID/RSID file image) in memory, with
// the same checks, report, exit status and output bytes as the command line. Each call
// is a relocation of its own; calls may run on several threads at once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace tunemover {

struct Options {  // defaults as the command line's
  int page = 0x10, zp_first = 0x80, zp_last = 0xff;
  bool keep_zp = false;                     // -k
  int reloc_first = -1, reloc_last = -1;    // -r, -1: from the file
  int tolerance = 2;
  bool strict = false, force = false, undocumented = false;
  int verbosity = 0;
  bool quiet = false;
  int frames = 100000, init_cycles = 1000000, play_cycles = 20000;
  // Seconds of every subtune played in the C64 player by both versions; 0: no check.
  // A library built without the player runs no check.
  int player_check = 10;
  int player_check_threads = 0;  // 0: one per core
};

struct Result {
  int status;                   // exactly the command line's exit status
  std::string report;           // exactly what the command line prints on stdout
  std::vector<uint8_t> output;  // the bytes the command line would write; empty when it writes nothing
};

// The options are taken as given: the range checks of the command line are its own.
Result relocate(std::span<const uint8_t> input, const Options& options);

// The same, with the report written to `report_stream` line by line as it is made (the
// command line's progress); Result::report stays empty.
Result relocate(std::span<const uint8_t> input, const Options& options, std::FILE* report_stream);

}  // namespace tunemover
