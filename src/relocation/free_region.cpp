// Free memory region. The fixed pages stand for the system's own use of memory (stack
// and vectors, BASIC and KERNAL ROM, I/O and KERNAL), whatever the tune did there.
#include "relocation/free_region.h"

#include "emulator/machine.h"

namespace relocation {

namespace {

bool page_touched(const emu::Machine& machine, int page) {
  for (int k = 0; k < 256; ++k) {
    const size_t address = static_cast<size_t>(page * 256 + k);
    if (machine.read_map[address] || machine.written_map[address]) return true;
  }
  return false;
}

}  // namespace

FreeRegion find_free_region(const SidInfo& info, uint16_t delta, const emu::Machine& machine) {
  // The sum is cut to 16 bits, so a move down works as a delta that wraps: $1000 with delta $f800
  // gives $10800, cut to $0800, page $08.
  const int first = static_cast<uint16_t>(info.load_address + delta) >> 8;
  const int last = static_cast<uint16_t>(info.load_address + info.progsize - 1 + delta) >> 8;
  std::array<bool, 256> used{};
  for (int p = 0; p < 256; ++p)
    used[static_cast<size_t>(p)] = p <= 0x03 || (p >= 0xa0 && p <= 0xbf) || p >= 0xd0 ||
                                   (p >= first && p <= last) || page_touched(machine, p);
  int best_start = 0;
  int best_length = 0;
  int run_start = 0;
  // Each used page closes the run before it, and the next run starts one page on. With data on
  // pages $10-$1f and nothing touched, the runs are $04-$0f (12 pages), $20-$9f (128) and $c0-$cf
  // (16), so the result is start $20, length 128.
  for (int p = 0; p <= 256; ++p) {
    if (p < 256 && !used[static_cast<size_t>(p)]) continue;
    if (p - run_start > best_length) {
      best_start = run_start;
      best_length = p - run_start;
    }
    run_start = p + 1;
  }
  if (best_length == 0) return {0xff, 0};
  // Both values fit a byte: the fixed pages leave no run longer than $04-$9f, 156 pages.
  return {static_cast<uint8_t>(best_start), static_cast<uint8_t>(best_length)};
}

void store_free_region(base::Reporter& report, int verbosity, Image& out, const SidInfo& info,
                       uint16_t delta, const emu::Machine& machine) {
  // A version 1 header ends before $78, so writing there would overwrite the tune's data.
  if (info.sid_version < 2) return;
  const FreeRegion region = find_free_region(info, delta, machine);
  if (verbosity >= 1) {
    if (region.pages == 0)
      report.as(base::Kind::detail, "no_free_region").print("No space left for replay routine!\n");
    else
      report.as(base::Kind::detail, "free_region").print("Largest unused region:     $%02x00-$%02xff\n", region.start_page,
                  region.start_page + region.pages - 1);
  }
  // Stored at every verbosity, also as $ff and 0 when nothing is free.
  out[0x78] = region.start_page;
  out[0x79] = region.pages;
}

}  // namespace relocation
