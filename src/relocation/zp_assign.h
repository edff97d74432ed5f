// Moving the tune's zero-page variables into the range given with -z: addresses that one
// relocated byte was seen to address form a class and move together, keeping their
// distances.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/report.h"
#include "base/settings.h"
#include "relocation/remedy.h"
#include "tracking/facts.h"
#include "tracking/rules.h"

namespace emu {
struct Machine;
}

namespace relocation {

struct ZpEntry {
  uint8_t rep;     // lowest address of the class
  uint8_t disp;    // added to the address, modulo 256
  uint8_t vacant;  // may still receive a moved address
};

using ZpMap = std::array<ZpEntry, 256>;

// One flag per zero-page address.
using ZpSet = std::array<bool, 256>;

// Per zero-page address, the lowest address it may move to (0: any). A use through an
// absolute-indexed operand adds the part that does not move (the index, or the
// operand's low byte) to the part that does, without wrapping within the zero page: an
// address moved below that part would be reached in page 1.
using ZpFloors = std::array<uint8_t, 256>;

// The floors of the solved facts: for each such use, the part that holds no relocated
// source.
ZpFloors unwrapped_floors(const std::set<tracking::UnwrappedZpUse>& uses, const tracking::Facts& facts);

// The undecided zero-page bytes that no displacement could move into the -z range: the
// written addresses they were seen to address span more of the zero page, even going
// round it, than the range holds (a class with a `pinned` member stays, so it needs no
// room). The solver keeps them where a solution allows.
std::vector<uint16_t> unplaceable_zp_bytes(const tracking::Facts& facts, const emu::Machine& machine,
                                           const base::Settings& settings, const ZpSet& pinned);

// Builds `map` from the solved status table and `machine`'s maps (machine A after the
// analysis); with zero-page relocation on, places every written class first fit or
// stops with status exit_status | 9. A class with a `pinned` member stays; every address
// the tune uses that stays is reserved before any class is placed. A class goes only
// where its members keep their `floors`; one that fits the range only below them stays,
// with a warning. A class that fits nowhere notes -k in `remedies`.
void zp_assign(ZpMap& map, const tracking::Facts& facts, const emu::Machine& machine,
               const base::Settings& settings, base::Reporter& report, const ZpSet& pinned = {},
               const ZpFloors& floors = {}, Remedies* remedies = nullptr);

// The zero-page addresses the relocated tune uses where they were, outside the -z range:
// read-only ones and written ones that stay.
ZpSet zp_kept_outside(const ZpMap& map, const emu::Machine& machine, const base::Settings& settings);

// The two verbose lists of old and new addresses of the written zero-page addresses.
void print_zp_lists(base::Reporter& report, const ZpMap& map, const emu::Machine& machine);

// The displacement the rewrite adds to a relocated zero-page byte: that of the lowest
// address from $02 to $ff in its mask, or 0 when the mask has none.
uint8_t zp_byte_displacement(const ZpMap& map, const tracking::ByteStatus& status);

}  // namespace relocation
