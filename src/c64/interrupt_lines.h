// The interrupt lines on the one clock: whether the VIC's raster interrupt or a timer of
// CIA 1 pulls IRQ at a cycle, and the next cycle at which a source sets a flag that pulls
// IRQ, or at which a timer of CIA 2 pulls NMI. The flags and masks are those memory.h
// moves; a caller that runs the processor between these cycles interleaves the
// interrupts with the main level in cycle order.
#pragma once

#include <algorithm>
#include <cstdint>

#include "c64/memory.h"

namespace c64 {

constexpr uint64_t NEVER = UINT64_MAX;

// The first of the cycles `first + n * period` (n >= 0) after `after`.
constexpr uint64_t next_of(uint64_t after, uint64_t first, uint64_t period) {
  if (after < first) return first;
  return first + ((after - first) / period + 1) * period;
}

// The next underflow after `after` of each timer of `chip` whose bit `mask` holds.
inline uint64_t next_underflow(const emu::Machine& m, unsigned chip, uint8_t mask, uint64_t after) {
  uint64_t next = NEVER;
  for (unsigned b = 0; b < 2; ++b) {
    if (!(mask >> b & 1u)) continue;
    const uint64_t period = Memory::timer_period(m, chip, b);
    if (period == 0) continue;
    const uint64_t loaded = m.video.timer_loaded[chip * 2 + b];
    next = std::min(next, next_of(after, loaded + period, period));
  }
  return next;
}

// Whether IRQ is pulled at `cycle`: a latched source that is enabled, the raster's in
// $d019 by $d01a, a timer's in CIA 1's ICR by its mask.
inline bool irq_pulled(emu::Machine& m, uint64_t cycle) {
  Memory::catch_up_raster(m, cycle);
  Memory::catch_up_icr(m, 0, cycle);
  return (m.video.raster_latch & m.contents[0xd01a] & 0x0f) || (m.video.icr[0] & m.video.icr_mask[0] & 0x03);
}

// The next cycle after `after` at which an enabled source of IRQ latches: the beam at
// the start of the compare line, an underflow of a timer of CIA 1.
inline uint64_t next_irq(const emu::Machine& m, uint64_t after) {
  uint64_t next = next_underflow(m, 0, m.video.icr_mask[0], after);
  const unsigned compare = (m.contents[0xd011] & 0x80u) << 1 | m.contents[0xd012];
  const emu::Machine::Video& video = m.video;
  if ((m.contents[0xd01a] & 0x01) && video.line_cycles != 0 && compare < video.lines)
    next = std::min(next, next_of(after, uint64_t{compare} * video.line_cycles,
                                  uint64_t{video.lines} * video.line_cycles));
  return next;
}

// The next cycle after `after` at which an enabled timer of CIA 2 underflows: the NMI's
// edge. (A flag the handler leaves unacknowledged holds NMI down on a C64, so that no
// further edge comes; here each enabled underflow is one.)
inline uint64_t next_nmi(const emu::Machine& m, uint64_t after) {
  return next_underflow(m, 1, m.video.icr_mask[1], after);
}

}  // namespace c64
