// The library's look at a tune without running it: the header as the relocation reads
// it, the pages it would move and the destinations that pass the range checks.
#include <algorithm>
#include <memory>

#include "base/report.h"
#include "base/status.h"
#include "relocation/destination.h"
#include "relocation/pipeline.h"
#include "relocation/sidfile.h"
#include "tunemover/tunemover.h"

namespace tunemover {

namespace {

// Both ranges include their last element, so sharing a single address or page counts as an
// overlap.
bool overlaps(int first, int last, int area_first, int area_last) { return first <= area_last && area_first <= last; }

// The first fitting page from $08 up that is clear of `avoid` (a tune's own pages, the
// ROMs), or -1.
int first_page(const Inspection& found, bool clear_of_roms, bool clear_of_source) {
  const int pages = found.source_last - found.source_first + 1;
  for (const PageRange& run : found.fitting_pages) {
    // Starting at $08 keeps the suggestion off the lowest pages; a run that ends below it gives no
    // turn of the loop.
    for (int page = std::max(run.first, 0x08); page <= run.last; ++page) {
      const int first = page * 256;
      const int last = first + pages * 256 - 1;
      // The whole span counts, not just its start: 16 pages from $98 cover $9800-$a7ff and are
      // passed over for reaching $a000. $d000-$dfff is not tested here.
      if (clear_of_roms && (overlaps(first, last, 0xa000, 0xbfff) || overlaps(first, last, 0xe000, 0xffff)))
        continue;
      if (clear_of_source && overlaps(page, page + pages - 1, found.source_first, found.source_last)) continue;
      return page;
    }
  }
  return -1;
}

}  // namespace

Inspection inspect(std::span<const uint8_t> input, const Options& options) {
  Inspection found;
  base::Reporter report;
  auto image = std::make_unique<relocation::Image>();
  // Input longer than the image is cut to its size, so the copy can't run past the buffer.
  const int length = static_cast<int>(std::min<std::size_t>(input.size(), relocation::IMAGE_SIZE));
  std::copy_n(input.begin(), length, image->begin());
  relocation::SidInfo info{};
  // A stop in here ends the look early, but the fields filled in before it stay in the result,
  // which is why they are set step by step.
  try {
    relocation::parse_sid_header(report, *image, length, info);
    relocation::print_sid_summary(report, info);
    found.rsid = info.is_rsid != 0;
    found.header_version = info.sid_version;
    found.name = info.name;
    found.author = info.author;
    found.released = info.released;
    found.subtunes = info.songs;
    const int start = (*image)[0x10] << 8 | (*image)[0x11];
    // A start subtune of 0 or beyond the last one falls back to 1.
    found.start_subtune = start >= 1 && start <= info.songs ? start : 1;
    found.load_first = info.load_address;
    found.load_last = info.load_address + info.progsize - 1;
    found.init = info.init_address;
    found.play = info.play_address;
    found.ntsc = info.ntsc;
    for (int i = 0; i < info.sid_count; ++i) found.sid_addresses.push_back(info.sid_addresses[static_cast<size_t>(i)]);
    found.source_first = info.load_address >> 8;
    // The page of the last loaded byte: $0801 bytes at $1000 end at $1800, so the last page is
    // $18.
    found.source_last = ((info.load_address + info.progsize - 1) | 0xff) >> 8 & 0xff;
    if (options.reloc_first >= 0) {
      found.source_first = options.reloc_first;
      found.source_last = options.reloc_last;
      // A range given in the options must cover all loaded data: for $1000-$1800, pages $10-$17
      // are refused and $10-$18 pass.
      if (info.load_address < options.reloc_first * 256 || options.reloc_last * 256 + 0xff < found.load_last)
        relocation::refuse_source_range(report, info);
    }
    found.fitting_pages = relocation::fitting_pages(info, found.source_first, found.source_last);
    found.page_fits = relocation::destination_fits(info, found.source_first, found.source_last, options.page);
    // Three tries, each less strict: clear of the ROMs and the tune's own pages, then of its own
    // pages only, then any fitting page from $08 up. If all fail, it stays -1.
    found.suggested_page = first_page(found, true, true);
    if (found.suggested_page < 0) found.suggested_page = first_page(found, false, true);
    if (found.suggested_page < 0) found.suggested_page = first_page(found, false, false);
  } catch (const base::Stop& stop) {
    found.status = stop.status;
  }
  // Taken after the try block, so a stopped look delivers its messages too.
  found.diagnostics = report.take_records();
  return found;
}

}  // namespace tunemover
