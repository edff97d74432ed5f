// The range checks as a question per page; a test holds them to the pipeline's stops.
#include "relocation/destination.h"

#include <cstdio>

namespace relocation {

namespace {

// Both ends are inclusive, so ranges that share a single address overlap.
bool overlaps(int first, int last, int area_first, int area_last) { return first <= area_last && area_first <= last; }

bool under_rom(int address) { return (address >= 0xa000 && address <= 0xbfff) || address >= 0xe000; }

constexpr int LOWEST_SUGGESTED = 0x08;

}  // namespace

bool destination_fits(const SidInfo& info, int first, int last, int page) {
  const int reloc_start = first * 256;
  const int reloc_end = last * 256 + 0xff;
  const int data_last = info.load_address + info.progsize - 1;
  // Neither this test nor the SID loop looks at `page`: a source that fails here fits nowhere, and
  // fitting_pages comes back empty.
  if (reloc_start <= 0x00ff || reloc_start > reloc_end || data_last > 0xffff) return false;
  for (int i = 0; i < info.sid_count; ++i) {
    const int sid = info.sid_addresses[static_cast<size_t>(i)];
    if (overlaps(reloc_start, reloc_end, sid, sid + 31)) return false;
  }
  const int new_start = page * 256;
  // The length is kept: pages $10-$1f moved to $f0 end at $ffff and fit, while at $f1 they would
  // end at $100ff.
  const int new_end = new_start + (reloc_end - reloc_start);
  if (new_start <= 0x00ff || new_end > 0xffff) return false;
  if (overlaps(new_start, new_end, 0x0100, 0x01ff) || overlaps(new_start, new_end, 0xd000, 0xdfff)) return false;
  // An RSID file that plays where the C64's own player starts it must go on playing there.
  if (info.is_rsid && info.load_address >= 0x07e8 && !under_rom(info.init_address)) {
    // The delta is in whole pages and may be negative. A load address of $10f0 in source page $10
    // moved to page $07 becomes $07f0 and passes, where $1000 would become $0700 and be refused.
    const int delta = new_start - reloc_start;
    if (((info.load_address + delta) & 0xffff) < 0x07e8) return false;
    if (under_rom((info.init_address + delta) & 0xffff)) return false;
  }
  return true;
}

std::vector<tunemover::PageRange> fitting_pages(const SidInfo& info, int first, int last, int lowest) {
  std::vector<tunemover::PageRange> runs;
  for (int page = lowest; page <= 0xff; ++page) {
    if (!destination_fits(info, first, last, page)) continue;
    // Pages come in ascending order, so only the last run can grow: 8, 9 and 11 give 8-9 and
    // 11-11.
    if (!runs.empty() && runs.back().last == page - 1)
      runs.back().last = page;
    else
      runs.push_back({page, page});
  }
  return runs;
}

std::string fitting_pages_text(const SidInfo& info, int first, int last) {
  std::vector<tunemover::PageRange> runs = fitting_pages(info, first, last, LOWEST_SUGGESTED);
  // Nothing from LOWEST_SUGGESTED up fitted, so this second search can only add pages below it.
  if (runs.empty()) runs = fitting_pages(info, first, last);
  if (runs.empty()) return "no page fits";
  const bool one = runs.size() == 1 && runs[0].first == runs[0].last;
  std::string text = one ? "page " : "pages ";
  for (size_t i = 0; i < runs.size(); ++i) {
    char run[16];
    if (runs[i].first == runs[i].last)
      std::snprintf(run, sizeof run, "$%02x", runs[i].first);
    else
      std::snprintf(run, sizeof run, "$%02x-$%02x", runs[i].first, runs[i].last);
    text += (i == 0 ? "" : ", ") + std::string(run);
  }
  return text + (one ? " fits" : " fit");
}

}  // namespace relocation
