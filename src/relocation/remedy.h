// What a failed relocation found worth trying, recorded where its hint or stop is
// printed: each field is one option that may help and why. --auto reads these values,
// never the report's text, and tries them in the order of `next_remedy`.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "base/settings.h"

namespace relocation {

struct Remedies {
  int undocumented_opcode = -1;           // -u: the stable undocumented opcode the analysis stopped at
  int range_first = -1, range_last = -1;  // -r: the wider range a hint names
  bool range_for_workspace = false;       // that hint's reason: workspace, else writes next to the data
  enum class ZeroPage { none, full, constrained };
  ZeroPage keep_zp = ZeroPage::none;  // -k: the zero page does not fit, or its uses are constraints
  bool init_cycles = false;           // --init-cycles: the init routine ran out of cycles
  bool play_cycles = false;           // --play-cycles: a play call ran out of cycles
};

// The remedies in the order they are tried.
enum class RemedyKind { undocumented, range, keep_zp, init_cycles, play_cycles };
constexpr int REMEDY_KINDS = 5;
using RemediesTried = std::array<bool, REMEDY_KINDS>;

// Init budgets grow tenfold up to this many cycles, play budgets fivefold.
constexpr int MOST_INIT_CYCLES = 50'000'000;

struct Retry {
  RemedyKind kind;
  std::string option;  // as on the command line: "-k", "-r 17-2e", "--init-cycles 10000000"
  std::string reason;  // "the zero page does not fit into $80-$ff"
};

// Whether the try with `retry` got past what called for it although it ended with the
// same status: a larger budget that no longer runs out (the init routine returned, and a
// play call ran out instead, say).
bool got_past(const Retry& retry, const Remedies& after);

// The first remedy, in order, that `found` calls for, that was not tried yet and that
// changes `settings`: applied to `settings` and marked in `tried`. None when no remedy is left.
std::optional<Retry> next_remedy(const Remedies& found, base::Settings& settings, RemediesTried& tried);

}  // namespace relocation
