// One line of a relocation's report as a record: what kind of line it is, a stable name
// for it, what it concerns, and the line exactly as printed. The report text is these
// lines, each followed by a line break.
#pragma once

#include <string>
#include <vector>

#include "tunemover/version.h"

namespace tunemover {

enum class Kind {
  info,     // what the tool found or is doing: the summary line, ranges, steps, counts
  detail,   // what -v adds: the program map, the zero-page lists, the free region
  trace,    // what -v -v and -v -v -v add: constraints, the search, the storage
  warning,  // "Warning: ...": noticed, the run goes on
  error,    // a finding that fails the relocation or explains its stop
  stop,     // the line that ends the run ("Fatal Error: ...", a file error)
  cause,    // the line after a stop that says why (the system's reason, the counts)
  hint,     // "Hint: ...": what is worth trying after a failure
  note,     // "Note: ...": what the tool did on its own
  verdict,  // "Relocation successful." and the other closing judgements
};

struct Diagnostic {
  Kind kind = Kind::info;
  std::string code;       // stable snake_case name of the line, e.g. "oob_write"
  int address = -1;       // the C64 address it concerns, or -1
  int subtune = -1;       // the subtune it concerns (1-based, as printed), or -1
  long frame = -1;        // the frame it concerns (a play call or a frame of interrupts), or -1
  double seconds = -1;    // the time into the subtune it concerns (the player check), or -1
  std::string remedy;     // what the line (or the run) suggests trying, or ""
  std::string text;       // the line as printed, without its line break
};

// "info", "warning", ... as the JSON report writes them.
TUNEMOVER_API const char* kind_name(Kind kind);

// The report text the records make: each text and a line break.
TUNEMOVER_API std::string report_text(const std::vector<Diagnostic>& diagnostics);

// The records as a JSON array, one object per line (see the README).
TUNEMOVER_API std::string diagnostics_json(const std::vector<Diagnostic>& diagnostics);

}  // namespace tunemover
