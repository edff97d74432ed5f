// Which destination pages can take a tune: the range checks the pipeline stops at
// (status 12), asked for every page at once, for the pages a refused destination
// could have had and for inspect().
#pragma once

#include <string>
#include <vector>

#include "relocation/sidfile.h"
#include "tunemover/tunemover.h"

namespace relocation {

// Whether source pages first-last of the tune could go to `page` without a stop of the
// range checks (the zero page, the stack, the I/O area, past $ffff, an RSID's load and
// init, a source over a SID's registers).
bool destination_fits(const SidInfo& info, int first, int last, int page);

// The runs of pages from `lowest` up that fit.
std::vector<tunemover::PageRange> fitting_pages(const SidInfo& info, int first, int last, int lowest = 0);

// "pages $08-$6f fit" (from $08 up, where the system area and the screen end; below it
// when nothing above fits), or "no page fits".
std::string fitting_pages_text(const SidInfo& info, int first, int last);

}  // namespace relocation
