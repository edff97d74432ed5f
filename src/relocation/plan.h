// The plan of a relocation: which pages move and where to. The source range is fixed
// before the analysis; the destination with it, or with -p auto once the analysis has
// shown which memory the tune writes. Both are values made once: a plan that does not
// exist yet is an empty std::optional, never a page of -1.
#pragma once

#include <cstdint>

#include "relocation/sidfile.h"

namespace relocation {

// The pages the relocation moves: the file's data, -r's pages, or the file's widened by
// the workspace next to the data.
struct SourceRange {
  uint16_t first = 0;  // low byte $00
  uint16_t last = 0;   // low byte $ff
  int first_page() const { return first >> 8; }
  int last_page() const { return last >> 8; }
};

// The source range with its destination.
struct Plan {
  SourceRange source;
  uint16_t delta = 0;  // low byte $00: the destination's first page less the source's, modulo $10000
  int dest_page = 0;

  PageMove move() const { return {source.first, source.last, delta}; }
};

// The plan that moves `source` to page `dest_page`.
constexpr Plan plan_to(SourceRange source, int dest_page) {
  return {source, static_cast<uint16_t>(dest_page * 256 - source.first), dest_page};
}

}  // namespace relocation
