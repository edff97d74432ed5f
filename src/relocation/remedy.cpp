// The remedies of --auto: each as the option it adds and the line that says why.
#include "relocation/remedy.h"

#include <climits>
#include <cstdio>

namespace relocation {

namespace {

// Turns what a failed run recorded into one settings change at a time. next_remedy walks the kinds
// in enum order and hands each untried one to remedy_of, which either declines or edits the
// settings in place and returns the option text with its reason. Settings and tried flags belong
// to the caller, so passing the same ones again adds change upon change. got_past judges a retry
// by the findings of the run that followed it.
std::string formatted(const char* format, int a, int b = 0) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// Applies `kind` to `settings` when `found` calls for it and it changes something.
std::optional<Retry> remedy_of(RemedyKind kind, const Remedies& found, base::Settings& settings) {
  switch (kind) {
    case RemedyKind::undocumented:
      if (found.undocumented_opcode < 0 || settings.undocumented) return std::nullopt;
      settings.undocumented = true;
      return Retry{kind, "-u", formatted("the analysis stopped at the undocumented opcode $%02x",
                                         found.undocumented_opcode)};
    case RemedyKind::range:
      // A negative first page means no range was found; a range equal to the current one would
      // only repeat the same run.
      if (found.range_first < 0 ||
          (settings.src_first_page == found.range_first && settings.src_last_page == found.range_last))
        return std::nullopt;
      settings.src_first_page = found.range_first;
      settings.src_last_page = found.range_last;
      return Retry{kind, formatted("-r %02x-%02x", found.range_first, found.range_last),
                   found.range_for_workspace ? "the tune uses the page next to its data as workspace"
                                             : "the tune writes next to its data"};
    case RemedyKind::keep_zp:
      if (found.keep_zp == Remedies::ZeroPage::none || !settings.zp_reloc_enabled) return std::nullopt;
      settings.zp_reloc_enabled = false;
      return Retry{kind, "-k",
                   found.keep_zp == Remedies::ZeroPage::full
                       ? formatted("the zero page does not fit into $%02x-$%02x", settings.zp_first, settings.zp_last)
                       : "the tune's zero-page uses are part of the constraints"};
    case RemedyKind::init_cycles: {
      if (!found.init_cycles || settings.init_cycles >= MOST_INIT_CYCLES) return std::nullopt;
      const long grown = static_cast<long>(settings.init_cycles) * 10;
      // 1,000,000 cycles become 10,000,000; 10,000,000 would become 100,000,000 and is cut to
      // 50,000,000, after which the check above declines.
      settings.init_cycles = static_cast<int>(grown < MOST_INIT_CYCLES ? grown : MOST_INIT_CYCLES);
      return Retry{kind, formatted("--init-cycles %d", settings.init_cycles), "the init routine ran out of cycles"};
    }
    case RemedyKind::play_cycles: {
      // Keeps the product below within int: the largest budget let through, 429,496,728, gives
      // 2,147,483,640.
      if (!found.play_cycles || settings.play_cycles >= INT_MAX / 5) return std::nullopt;
      settings.play_cycles *= 5;
      return Retry{kind, formatted("--play-cycles %d", settings.play_cycles), "a play call ran out of cycles"};
    }
  }
  return std::nullopt;
}

}  // namespace

bool got_past(const Retry& retry, const Remedies& after) {
  if (retry.kind == RemedyKind::init_cycles) return !after.init_cycles;
  if (retry.kind == RemedyKind::play_cycles) return !after.play_cycles;
  return false;
}

std::optional<Retry> next_remedy(const Remedies& found, base::Settings& settings, RemediesTried& tried) {
  for (int k = 0; k < REMEDY_KINDS; ++k) {
    if (tried[static_cast<size_t>(k)]) continue;
    std::optional<Retry> retry = remedy_of(static_cast<RemedyKind>(k), found, settings);
    // A kind that declines stays unmarked, so a later run's findings can still call for it; an
    // applied one is not offered again.
    if (!retry) continue;
    tried[static_cast<size_t>(k)] = true;
    return retry;
  }
  return std::nullopt;
}

}  // namespace relocation
