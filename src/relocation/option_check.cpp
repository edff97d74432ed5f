// The ranges of the options.
#include "relocation/option_check.h"

namespace relocation {

namespace {

bool within(int value, int lowest, int highest) { return value >= lowest && value <= highest; }

// Both ends from `lowest` to $ff, the first not above the second.
bool good_range(int first, int last, int lowest) {
  return within(first, lowest, 0xff) && within(last, lowest, 0xff) && first <= last;
}

}  // namespace

std::optional<std::string> validate(const tunemover::Options& o) {
  if (!within(o.page, 0, 0xff)) return PAGE_MESSAGE;
  if (!good_range(o.zp_first, o.zp_last, 0x02)) return ZP_RANGE_MESSAGE;
  // -1 for both: the range comes from the file.
  if (!(o.reloc_first == -1 && o.reloc_last == -1) && !good_range(o.reloc_first, o.reloc_last, 0x01))
    return RELOC_RANGE_MESSAGE;
  if (!within(o.tolerance, 0, 100)) return TOLERANCE_MESSAGE;
  if (o.frames < 0) return FRAMES_MESSAGE;
  if (o.init_cycles < 0) return INIT_CYCLES_MESSAGE;
  if (o.play_cycles < 0) return PLAY_CYCLES_MESSAGE;
  if (o.nmi_cycles < 0) return NMI_CYCLES_MESSAGE;
  if (o.nmi_calls < 0) return NMI_CALLS_MESSAGE;
  if (!within(o.player_check, 0, PLAYER_CHECK_MAX)) return PLAYER_CHECK_MESSAGE;
  return std::nullopt;
}

}  // namespace relocation
