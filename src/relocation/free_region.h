// The largest run of memory pages that the relocated tune neither occupies nor touched
// while it was verified, recorded in bytes $78/$79 of version 2 headers.
#pragma once

#include <array>
#include <cstdint>

#include "base/report.h"
#include "relocation/sidfile.h"

namespace emu {
struct Machine;
}

namespace relocation {

struct FreeRegion {
  uint8_t start_page;  // $ff when no page is free
  uint8_t pages;       // 0 when no page is free
};

// Pages $00-$03, $a0-$bf, $d0-$ff, the relocated data and every page that `machine`
// (machine B after verification) read or wrote count as used; equal runs go to the lowest.
FreeRegion find_free_region(const SidInfo& info, uint16_t delta, const emu::Machine& machine);

// For version 2 and up: writes the region into `out` and, at -v, reports it.
void store_free_region(base::Reporter& report, int verbosity, Image& out, const SidInfo& info,
                       uint16_t delta, const emu::Machine& machine);

}  // namespace relocation
