// The relocation pipeline, a stage at a time: the plan (source range and displacement),
// the facts (the tracked analysis of every subtune on machine A and the access-map
// scan), the solution (solving and zero-page assignment), the image (the rewrite), the
// verification (flat, then in the C64 player), and the output file (header patching and
// the free region), in that order. Each stage's value is a local here, made by one
// function from the values before it.
// An analysis run that stops early (BRK, an illegal opcode, an exhausted budget with -f)
// is flagged with a warning and exit bit 16: the code behind that point was never seen,
// so the relocation can't be trusted even when verification later agrees.
// A tune that keeps workspace in the page next to its data fails on the range the file
// gives; when the failure and the tune's use of that page say so, the relocation starts
// once more on the range widened by that page.
#include "relocation/pipeline.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "emulator/opcodes.h"
#include "relocation/destination.h"
#include "relocation/first_reads.h"
#include "relocation/free_region.h"
#include "relocation/interrupts.h"
#include "relocation/invoke.h"
#include "relocation/player_check.h"
#include "relocation/session.h"
#include "relocation/stages.h"
#include "relocation/tune_summary.h"
#include "relocation/verify.h"
#include "relocation/zp_assign.h"
#include "solver/solver.h"
#include "tracking/analysis.h"

namespace relocation {

using namespace base;  // the exit codes
using tracking::STATUS_MSB;
using tracking::STATUS_RELOC;
using tracking::STATUS_ZP;

namespace {

constexpr uint16_t NO_GROUP = 0xd400;
// How often a long run looks at the caller's stop token.
constexpr int CANCEL_FRAMES = 256;
constexpr int SID_WINDOW = 32;  // the registers of one SID chip

// Where SID chips can sit: writes there are the tune playing, not writes out of bounds.
bool in_sid_io(int address) {
  return (address >= 0xd400 && address <= 0xd7ff) || (address >= 0xde00 && address <= 0xdfff);
}

int data_last(const SidInfo& sid_info) { return sid_info.load_address + sid_info.progsize - 1; }

SourceRange pages_range(int first_page, int last_page) {
  return {static_cast<uint16_t>(first_page * 256), static_cast<uint16_t>(last_page * 256 + 0xff)};
}

// The file's data, widened by the workspace of an earlier try, or -r's pages.
SourceRange fix_source_range(Session& session, const SidInfo& sid_info, const std::optional<SourceRange>& widened) {
  const int src_first_page = session.settings.src_first_page;
  if (widened) return *widened;
  if (src_first_page < 0)
    return {static_cast<uint16_t>(sid_info.load_address & 0xff00), static_cast<uint16_t>(data_last(sid_info) | 0xff)};
  const SourceRange range = pages_range(src_first_page, session.settings.src_last_page);
  if (sid_info.load_address < range.first || range.last < data_last(sid_info))
    refuse_source_range(session.report, sid_info);
  return range;
}

bool overlaps(int first, int last, int area_first, int area_last) {
  return first <= area_last && area_first <= last;
}

// Tags the stop about to be printed for a destination that can't hold the tune with
// the pages that can (the remedy the batch summary shows). `fit` keeps the text.
base::Reporter& destination_stop(Session& session, const SidInfo& info, SourceRange range, const char* code,
                                 std::string& fit) {
  fit = fitting_pages_text(info, range.first_page(), range.last_page());
  return session.report.as(base::Tag{.kind = base::Kind::stop, .code = code, .remedy = fit.c_str()});
}

// The destination against the C64's memory map: what can't hold a tune stops the run,
// what a player must switch away first is a warning.
void check_destination(Session& session, const SidInfo& info, SourceRange range, int first, int last) {
  base::Reporter& report = session.report;
  std::string fit;
  if (overlaps(first, last, 0x0100, 0x01ff))
    destination_stop(session, info, range, "destination_over_stack", fit).fatal(EXIT_RANGE, "destination_over_stack", "The relocated tune ($%04x-$%04x) would overlap the stack at $0100-$01ff.",
                 first, last);
  if (overlaps(first, last, 0xd000, 0xdfff))
    destination_stop(session, info, range, "destination_over_io", fit).fatal(EXIT_RANGE, "destination_over_io",
                 "The relocated tune ($%04x-$%04x) would overlap the I/O area at $d000-$dfff.", first,
                 last);
  if (overlaps(first, last, 0xa000, 0xbfff))
    report.as(base::Kind::warning, "destination_under_basic_rom").print("Warning: The relocated tune lies under the BASIC ROM ($a000-$bfff); the program that "
                 "plays it must switch that ROM out.\n");
  if (overlaps(first, last, 0xe000, 0xffff))
    report.as(base::Kind::warning, "destination_under_kernal_rom").print("Warning: The relocated tune lies under the KERNAL ROM ($e000-$ffff); the program that "
                 "plays it must switch that ROM out.\n");
  if (overlaps(first, last, 0x0200, 0x03ff))
    report.as(base::Kind::warning, "destination_over_system_area").print("Warning: The relocated tune overlaps the system area at $0200-$03ff (KERNAL vectors "
                 "and buffers).\n");
}

// Where the C64's own player refuses an RSID file: a load address below $07e8, or an
// init under the BASIC ROM or the KERNAL ROM, which are banked in when it starts the
// tune. A relocation that moves a playable file there stops; a file that already breaks
// the rule is not made worse.
constexpr uint16_t RSID_LOWEST_LOAD = 0x07e8;

// The ROM that lies over `init` while both are banked in, or nullptr.
const char* rom_over(uint16_t init) {
  if (init >= 0xa000 && init <= 0xbfff) return "BASIC";
  if (init >= 0xe000) return "KERNAL";
  return nullptr;
}

void check_rsid_addresses(Session& session, const SidInfo& info, const Plan& plan) {
  if (!info.is_rsid || info.load_address < RSID_LOWEST_LOAD || rom_over(info.init_address) != nullptr) return;
  const auto load = static_cast<uint16_t>(info.load_address + plan.delta);
  const uint16_t init = plan.move()(info.init_address);
  std::string fit;
  if (load < RSID_LOWEST_LOAD)
    destination_stop(session, info, plan.source, "rsid_load_too_low", fit).fatal(EXIT_RANGE, "rsid_load_too_low", "The relocated RSID tune would load at $%04x; an RSID tune can't load below $07e8.",
                         load);
  if (const char* rom = rom_over(init))
    destination_stop(session, info, plan.source, "rsid_init_under_rom", fit).fatal(EXIT_RANGE, "rsid_init_under_rom",
                         "The relocated init address $%04x would lie under the %s ROM; an RSID tune's init must be "
                         "in RAM the ROMs leave visible.",
                         init, rom);
}

// A source range over a SID's registers would move the tune's writes to them.
void check_sid_windows(Session& session, const SidInfo& sid_info, SourceRange range) {
  for (int i = 0; i < sid_info.sid_count; ++i) {
    const int first = sid_info.sid_addresses[static_cast<size_t>(i)];
    const int last = first + SID_WINDOW - 1;
    if (overlaps(range.first, range.last, first, last))
      session.report.fatal(EXIT_RANGE, "source_over_sid",
                           "The relocation range ($%04x-$%04x) would overlap the SID at $%04x-$%04x.",
                           range.first, range.last, first, last);
  }
}

// Whether a source range of pages first-last could go to the destination page without
// one of the stops of fix_displacement and check_destination. With -p auto, whose page
// is chosen after the analysis (no plan yet), any range that fits in memory could.
bool destination_allowed(const std::optional<Plan>& plan, int first, int last) {
  if (!plan) return first >= 0x01 && first <= last;
  const int new_start = plan->dest_page * 256;
  const int new_end = new_start + (last - first) * 256 + 0xff;
  return first >= 0x01 && first <= last && new_start > 0x00ff && new_end <= 0xffff &&
         !overlaps(new_start, new_end, 0x0100, 0x01ff) && !overlaps(new_start, new_end, 0xd000, 0xdfff);
}

// The plan that moves `range` to `dest_page`, recorded in `placement`, then checked
// against the memory map: what can't hold the tune stops the run.
Plan fix_displacement(Session& session, const SidInfo& sid_info, SourceRange range, int dest_page,
                      tunemover::Placement& placement) {
  base::Reporter& report = session.report;
  const Plan plan = plan_to(range, dest_page);
  record_plan(placement, sid_info, plan);
  const uint16_t reloc_start = range.first;
  const uint16_t reloc_end = range.last;
  const int new_start = dest_page * 256;
  // Unwrapped, as the summary line shows the data: a destination past $ffff shows as such.
  const bool source_fits = reloc_start > 0x00ff && reloc_start <= reloc_end && data_last(sid_info) <= 0xffff;
  const int new_end = source_fits ? new_start + (reloc_end - reloc_start)
                                  : static_cast<uint16_t>(reloc_end + plan.delta);
  report.as(base::Kind::info, "relocating").print("Relocating from $%04x-$%04x to $%04x-$%04x\n", reloc_start, reloc_end, new_start, new_end);
  std::string fit;
  if (source_fits && new_end > 0xffff)
    destination_stop(session, sid_info, range, "destination_past_end", fit).fatal(EXIT_RANGE, "destination_past_end", "The relocated tune would run past $ffff; the highest page for it is $%02x.",
                 0xff - (reloc_end - reloc_start) / 256);
  if (source_fits && (new_start <= 0x00ff || new_start > new_end))
    destination_stop(session, sid_info, range, "range_touches_zero_page", fit).fatal(
        EXIT_RANGE, "range_touches_zero_page",
        "Neither the source nor the destination relocation range may overlap with the "
        "zero-page.");
  if (!source_fits || new_start <= 0x00ff || new_start > new_end)
    report.fatal(EXIT_RANGE, "range_touches_zero_page",
                 "Neither the source nor the destination relocation range may overlap with the "
                 "zero-page.");
  check_destination(session, sid_info, range, new_start, new_end);
  check_rsid_addresses(session, sid_info, plan);
  check_sid_windows(session, sid_info, range);
  return plan;
}

// -p auto: the first page from $08 up where the relocated range fits clear of the zero
// page, the stack, $0200-$03ff, the I/O area, its own source pages (so that the file
// really moves), the avoided pages and the memory the tune writes outside its range.
// That memory is known only once the analysis has run, so the page is chosen then, from
// machine A's maps; pages no ROM lies over come first. An RSID tune's init may not land
// under a ROM (check_rsid_addresses).
int choose_destination(Session& session, const SidInfo& info, SourceRange range, const emu::Machine& machine_a) {
  const int first = range.first_page();
  const int last = range.last_page();
  const int pages = last - first + 1;
  std::array<bool, 256> taken{};
  for (int p = 0; p < 256; ++p)
    taken[static_cast<size_t>(p)] = p < 0x08 || (p >= 0xd0 && p <= 0xdf) || (p >= first && p <= last) ||
                                     session.settings.avoided_pages[static_cast<size_t>(p)];
  for (int m = 0x0200; m <= 0xffff; ++m)
    if (machine_a.written_map[static_cast<size_t>(m)] && (m < range.first || m > range.last))
      taken[static_cast<size_t>(m >> 8)] = true;
  const bool rsid_rule = info.is_rsid && info.load_address >= RSID_LOWEST_LOAD && rom_over(info.init_address) == nullptr;
  const auto fits = [&](int page, bool under_rom_too) {
    if (page + pages - 1 > 0xff) return false;
    for (int p = page; p < page + pages; ++p)
      if (taken[static_cast<size_t>(p)] || (!under_rom_too && ((p >= 0xa0 && p <= 0xbf) || p >= 0xe0)))
        return false;
    const auto init = static_cast<uint16_t>(info.init_address + page * 256 - range.first);
    return !rsid_rule || rom_over(init) == nullptr;
  };
  for (bool under_rom_too : {false, true})
    for (int page = 0x08; page <= 0xff; ++page) {
      if (!fits(page, under_rom_too)) continue;
      session.report.as(base::Kind::info, "destination", page * 256).print("Destination: page $%02x (the first that fits).\n", page);
      return page;
    }
  std::string areas;
  for (int p = 0; p < 256; ++p) {
    if (!taken[static_cast<size_t>(p)]) continue;
    int end = p;
    while (end < 255 && taken[static_cast<size_t>(end + 1)]) ++end;
    char text[24];
    std::snprintf(text, sizeof text, "%s$%04x-$%04x", areas.empty() ? "" : ", ", p * 256, end * 256 + 0xff);
    areas += text;
    p = end;
  }
  session.report.fatal(EXIT_RANGE, "no_page_fits", "No page fits a tune of %d pages outside %s.", pages, areas.c_str());
}

// After the stop message of an analysis run: what was cut short, and where.
void warn_incomplete(Session& session, const Calls& calls, const emu::Machine& machine_a, int subtune,
                     emu::RunResult result) {
  const uint16_t stop_pc = calls.last_stop_pc;
  const uint8_t stop_opcode = calls.last_stop_opcode;
  char reason[32];
  if (result == emu::RunResult::brk)
    std::snprintf(reason, sizeof reason, "BRK instruction");
  else if (result == emu::RunResult::illegal)
    std::snprintf(reason, sizeof reason, "Illegal opcode $%02x", stop_opcode);
  else
    std::snprintf(reason, sizeof reason, "Max cycles exhausted");
  session.report.as(base::Tag{.kind = base::Kind::warning, .code = "analysis_stopped_early", .address = stop_pc}).print(
      "Warning: The analysis of subtune %d stopped early (%s at $%04x); code after that point "
      "was not analysed.\n",
      subtune + 1, reason, stop_pc);
  if (result == emu::RunResult::illegal && !session.settings.undocumented &&
      is_stable_undocumented(stop_opcode, machine_a.contents[static_cast<uint16_t>(stop_pc + 1)])) {
    session.report.as(base::Tag{.kind = base::Kind::warning, .code = "undocumented_opcode", .address = stop_pc, .remedy = "-u executes it"}).print("Warning: $%02x is a stable undocumented opcode; -u executes it.\n",
                         stop_opcode);
    if (session.remedies.undocumented_opcode < 0) session.remedies.undocumented_opcode = stop_opcode;
  }
  session.report.exit_status |= EXIT_INCOMPLETE;
}

// Watches the zero page's first reads over one subtune, when they can matter: only moved
// addresses need them. The maps are merged back even when the subtune ends in a stop.
class WatchedSubtune {
 public:
  WatchedSubtune(bool on, FirstReads& watch, emu::Machine& machine, int subtune)
      : watch_(watch), machine_(machine), on_(on) {
    if (on_) begin_subtune(watch_, machine_, subtune);
  }
  ~WatchedSubtune() {
    if (on_) end_subtune(watch_, machine_);
  }
  WatchedSubtune(const WatchedSubtune&) = delete;
  WatchedSubtune& operator=(const WatchedSubtune&) = delete;
  void called() {
    if (on_) after_call(watch_, machine_);
  }

 private:
  FirstReads& watch_;
  emu::Machine& machine_;
  bool on_;
};

void analyse_subtune(Session& session, const Tune& tune, Facts& facts, emu::Machine& machine_a, int subtune) {
  const SidInfo& sid_info = tune.info;
  tracking::Analysis& analysis = *facts.analysis;
  const base::SubtuneScope scope(session.report, subtune + 1);
  session.report.as(base::Kind::info, "analysing").print("Analysing subtune %d\n", subtune + 1);
  tracking::load_tracked(analysis, machine_a, tune.image->data() + sid_info.data_offset, sid_info.load_address,
                         sid_info.progsize);
  set_system_environment(machine_a, sid_info, sid_info.load_address);
  Calls calls{session.settings, session.report, session.remedies, sid_info, &analysis};
  WatchedSubtune watched(session.settings.zp_reloc_enabled, facts.zp_watch, machine_a, subtune);
  const emu::RunResult init_result = call_init(calls, machine_a, sid_info.init_address, subtune);
  watched.called();
  if (init_result != emu::RunResult::returned) warn_incomplete(session, calls, machine_a, subtune, init_result);
  for (int m = 0; m < session.settings.frames; ++m) {
    if (m % CANCEL_FRAMES == 0) check_cancelled(session);
    const emu::RunResult result = call_play(calls, machine_a, sid_info.play_address, m, "");
    watched.called();
    if (result != emu::RunResult::returned) {
      warn_incomplete(session, calls, machine_a, subtune, result);
      break;
    }
  }
  analysis.sources.reclaim(machine_a);
}

// A zero-page address the tune reads but never writes holds a value the tune did not
// put there (the system's), so no byte may move it.
void drop_unwritten_zp(Session& session, tracking::Facts& facts, int address) {
  if (!session.settings.quiet)
    session.report.as(base::Kind::warning, "zp_read_unwritten", address).print("Warning: Zero-page address $%02x read but never written.%s\n", address,
                         session.settings.zp_reloc_enabled ? " Not relocating it." : "");
  for (int offset = 2; offset < facts.progsize + 2; ++offset) {
    tracking::ByteStatus& status = facts.status_table[offset];
    if (!(status.status_bits & STATUS_ZP) || !tracking::mask_has(status, address)) continue;
    status.zp_mask[static_cast<size_t>(address >> 3)] &=
        static_cast<uint8_t>(~(1u << (address & 7)));
    bool empty = true;
    for (uint8_t bits : status.zp_mask) empty = empty && bits == 0;
    if (empty)
      status.status_bits &= static_cast<uint8_t>(~(STATUS_ZP | STATUS_RELOC));
  }
}

// True when some use of zero-page address `address` was formed only from bytes that
// must stay: no byte can move that use along with the address.
bool used_through_static_bytes(const tracking::Facts& facts, int address) {
  for (const tracking::ConstraintRef* ref = facts.deferred_zp[static_cast<size_t>(address)]; ref != nullptr;
       ref = ref->rest) {
    const tracking::Constraint& c = *ref->constraint;
    bool movable = false;
    for (uint32_t i = 0; i < c.n1 && !movable; ++i)
      movable = !(facts.bits(c.members[i]) & tracking::STATUS_STATIC);
    if (!movable) return true;
  }
  return false;
}

// A written zero-page address that must stay, with its whole class (zp_assign): through
// a byte that can't move, or because the tune reads it before writing it and so reads
// what the machine left there, which differs at another address.
void pin_zp(Session& session, Facts& found, int address) {
  tracking::Facts& facts = found.analysis->facts;
  const char* reason = nullptr;
  if (used_through_static_bytes(facts, address))
    reason = "is used through a byte that must stay";
  else if (found.zp_watch.read_first[0][static_cast<size_t>(address)])
    reason = "is read before it is written";
  if (reason == nullptr) return;
  if (!session.settings.quiet)
    session.report.as(base::Kind::warning, "zp_kept", address).print("Warning: Zero-page address $%02x %s. Not relocating it.\n", address, reason);
  found.zp_pinned[static_cast<size_t>(address)] = true;
  facts.kept_zp[static_cast<size_t>(address)] = true;
}

void scan_access_maps(Session& session, const SidInfo& sid_info, Facts& facts, const emu::Machine& a) {
  const bool quiet = session.settings.quiet;
  uint16_t group_first = NO_GROUP;
  uint16_t group_last = NO_GROUP;
  for (int m = 0; m <= 0xffff; ++m) {
    if (m >= sid_info.load_address && m <= data_last(sid_info)) continue;
    if (in_sid_io(m)) continue;
    const size_t at = static_cast<size_t>(m);
    if (m >= 0x02 && m <= 0xff) {
      if (a.read_map[at] && !a.written_map[at])
        drop_unwritten_zp(session, facts.analysis->facts, m);
      else if (a.written_map[at] && session.settings.zp_reloc_enabled)
        pin_zp(session, facts, m);
      continue;
    }
    if (!a.written_map[at]) continue;
    session.report.exit_status |= EXIT_OOB_WRITES;
    if (m != group_last + 1) {
      warn_oob_range(session.report, quiet, group_first, group_last);
      group_first = static_cast<uint16_t>(m);
    }
    group_last = static_cast<uint16_t>(m);
  }
  warn_oob_range(session.report, quiet, group_first, group_last);
}


// Memory the tune writes outside its own pages stays where it is; a destination over it
// has the tune overwrite itself, which verification may or may not hear.
void warn_destination_over_writes(Session& session, const Plan& plan, const emu::Machine& a) {
  const int new_first = plan.dest_page * 256;
  const int new_last = std::min(new_first + (plan.source.last - plan.source.first), 0xffff);
  int group_first = -1;
  const auto warn = [&](int last) {
    char cells[16];
    if (group_first == last)
      std::snprintf(cells, sizeof cells, "$%04x", group_first);
    else
      std::snprintf(cells, sizeof cells, "$%04x-$%04x", group_first, last);
    session.report.as(base::Kind::warning, "destination_over_writes", group_first).print("Warning: The relocated tune ($%04x-$%04x) overlaps memory the tune writes outside "
                         "itself, at %s.\n",
                         new_first, new_last, cells);
    group_first = -1;
  };
  for (int m = std::max(new_first, 0x0100); m <= new_last; ++m) {
    const bool hazard = a.written_map[static_cast<size_t>(m)] && !in_sid_io(m) &&
                        (m < plan.source.first || m > plan.source.last);
    if (hazard && group_first < 0) group_first = m;
    if (!hazard && group_first >= 0) warn(m - 1);
  }
  if (group_first >= 0) warn(new_last);
}

// The pages next to the range that the tune uses as workspace, by what a failed
// analysis left: a high byte made static by an address use in the page, when it took
// part in the failure, and a page that the tune writes before it reads it in every
// subtune. -1 for a side without one.
struct Workspace {
  int below = -1;
  int above = -1;
  bool any() const { return below >= 0 || above >= 0; }
};

Workspace find_workspace(const Session& session, const Tune& tune, const Facts& facts, SourceRange range,
                         bool inconsistency) {
  const tracking::Rules& rules = facts.analysis->rules;
  const auto involved = [&](int side) {
    const std::vector<uint16_t>& near = rules.made_static_next_to_range(side);
    if (!inconsistency) return !near.empty();
    for (uint16_t offset : rules.inconsistent_sum())
      if (std::find(near.begin(), near.end(), offset) != near.end()) return true;
    return false;
  };
  const auto usable = [](int page) { return page >= 0x02 && page <= 0xff && (page < 0xd0 || page > 0xdf); };
  const int below = range.first_page() - 1;
  const int above = range.last_page() + 1;
  std::array<int, MAX_WATCHED> pages{-1, usable(below) && involved(0) ? below : -1,
                                     usable(above) && involved(1) ? above : -1};
  Workspace found;
  if (pages[1] < 0 && pages[2] < 0) return found;
  const FirstReads watch = watch_plain_runs(session.settings, tune, pages);
  for (int slot : {1, 2}) {
    if (pages[static_cast<size_t>(slot)] < 0 || !any_written(watch, slot) || any_read_first(watch, slot))
      continue;
    (slot == 1 ? found.below : found.above) = pages[static_cast<size_t>(slot)];
  }
  return found;
}

std::string wider_range_remedy(int first, int last) {
  char text[48];
  std::snprintf(text, sizeof text, "a wider -r, e.g. -r %02x-%02x, may help", first, last);
  return text;
}

// After "No solution found" or an inconsistency: what is worth trying, where the facts
// tell. Constraints from zero-page uses can be the ones that can't all hold, and -k makes
// none; writes into the page just before or after the range point at workspace there,
// whose addresses a wider range would relocate along with the tune.
void print_no_solution_hints(Session& session, SourceRange range, const std::optional<Plan>& plan,
                             const emu::Machine& machine_a, bool zero_page_constrained, const Workspace& workspace) {
  base::Reporter& report = session.report;
  if (zero_page_constrained) {
    report.as(base::Tag{.kind = base::Kind::hint, .code = "hint_keep_zp", .remedy = "keeping the zero page with -k may help"}).print("Hint: the tune's zero-page uses are part of the constraints; keeping the zero "
                 "page with -k may help.\n");
    if (session.settings.zp_reloc_enabled) session.remedies.keep_zp = Remedies::ZeroPage::constrained;
  }
  // A wider range is worth trying only where the destination takes it.
  const auto wider_range = [&](int first, int last, bool workspace) {
    if (!destination_allowed(plan, first, last)) return;
    session.remedies.range_first = first;
    session.remedies.range_last = last;
    session.remedies.range_for_workspace = workspace;
  };
  const auto page_written = [&](int page) {
    if (page <= 0x01 || page > 0xff || (page >= 0xd4 && page <= 0xd7)) return false;
    for (int k = 0; k < 256; ++k)
      if (machine_a.written_map[static_cast<size_t>(page * 256 + k)]) return true;
    return false;
  };
  const int first = range.first_page();
  const int last = range.last_page();
  if (workspace.any()) {
    const int wider_first = workspace.below >= 0 ? workspace.below : first;
    const int wider_last = workspace.above >= 0 ? workspace.above : last;
    report.as(base::Kind::hint, "hint_workspace").print("Hint: the tune uses the page next to its data as workspace; a wider -r, e.g. -r "
                 "%02x-%02x, may help.\n",
                 wider_first, wider_last);
    report.add_remedy(wider_range_remedy(wider_first, wider_last));
    wider_range(wider_first, wider_last, true);
    return;
  }
  const int wider_first = page_written(first - 1) ? first - 1 : first;
  const int wider_last = page_written(last + 1) ? last + 1 : last;
  if (wider_first != first || wider_last != last) {
    report.as(base::Kind::hint, "hint_wider_range").print("Hint: the tune writes next to its data; a wider -r, e.g. -r %02x-%02x, may help.\n",
                 wider_first, wider_last);
    report.add_remedy(wider_range_remedy(wider_first, wider_last));
    wider_range(wider_first, wider_last, false);
  }
}

// False when no assignment satisfies the facts; `zero_page_constrained` then tells whether
// keeping the zero page is worth a try.
bool solve_constraints(Session& session, tracking::Facts& facts, const emu::Machine& machine_a,
                       bool& zero_page_constrained) {
  // Whether a zero-page use of an address the tune writes went into the constraints.
  bool zero_page_used = false;
  for (int a = 0; a < 256; ++a)
    zero_page_used = zero_page_used || (facts.deferred_zp[static_cast<size_t>(a)] != nullptr &&
                                        machine_a.written_map[static_cast<size_t>(a)] != 0);
  facts.finish(machine_a);
  solver::Solver solver(facts, session.report, session.settings.verbosity);
  // A byte both relocated and kept is settled before any constraint is weighed, so -k
  // can't help it (the zero-page flags stand with -k too); a failed search may.
  const bool inconsistent = solver.check_consistency() != 0;
  if (!inconsistent && solver.solve() == 0) return true;
  zero_page_constrained = !inconsistent && zero_page_used;
  return false;
}

// The image stage: the input's bytes with every relocated byte moved by the plan (a high
// byte) or the zero-page map (a zero-page byte), as the solved facts say.
RelocatedImage rewrite_image(const Tune& tune, const Plan& plan, const Facts& found, const Solution& solution) {
  const SidInfo& sid_info = tune.info;
  const tracking::Facts& facts = found.analysis->facts;
  RelocatedImage rewritten{std::make_unique_for_overwrite<Image>()};
  Image& image = *rewritten.image;
  image = *tune.image;
  const uint8_t page_delta = static_cast<uint8_t>(plan.delta >> 8);
  for (int j = 0; j < sid_info.progsize; ++j) {
    const tracking::ByteStatus& status = facts.status_table[j + 2];
    if (!(status.status_bits & STATUS_RELOC)) continue;
    uint8_t& byte = image[static_cast<size_t>(sid_info.data_offset + j)];
    if (status.status_bits & STATUS_MSB)
      byte = static_cast<uint8_t>(byte + page_delta);
    else
      byte = static_cast<uint8_t>(byte + zp_byte_displacement(solution.zp_map, status));
  }
  return rewritten;
}

}  // namespace

void refuse_source_range(base::Reporter& report, const SidInfo& sid_info) {
  report.fatal(EXIT_RANGE, "range_misses_data",
               "Relocation range (-r) must contain all the SID data! (SID loads at $%04x-$%04x)",
               sid_info.load_address, data_last(sid_info));
}

void warn_oob_range(base::Reporter& report, bool quiet, uint16_t group_first, uint16_t group_last) {
  if (quiet || group_first == NO_GROUP) return;
  if (group_first == group_last)
    report.as(base::Kind::warning, "oob_write", group_first).print("Warning: Write out of bounds at address $%04x\n", group_first);
  else
    report.as(base::Kind::warning, "oob_write", group_first).print("Warning: Write out of bounds at address $%04x-$%04x\n", group_first, group_last);
}

bool is_stable_undocumented(uint8_t opcode, uint8_t operand) {
  const emu::Op op = emu::opcode_table[opcode].op;
  return emu::is_undocumented(op) && (op != emu::Op::lxa || operand == 0);
}

namespace {

// After a failed analysis: the range widened by the workspace pages, with a note, when it
// is worth relocating again on it. Otherwise `workspace` tells the hints what was found.
std::optional<SourceRange> widen_for_workspace(Session& session, const Tune& tune, const Facts& facts,
                                               SourceRange range, const std::optional<Plan>& plan,
                                               bool widened_before, bool inconsistency, Workspace& workspace) {
  workspace = find_workspace(session, tune, facts, range, inconsistency);
  const int first = workspace.below >= 0 ? workspace.below : range.first_page();
  const int last = workspace.above >= 0 ? workspace.above : range.last_page();
  // Only a range that came from the file is widened, and only once.
  if (!workspace.any() || session.settings.src_first_page >= 0 || widened_before ||
      !destination_allowed(plan, first, last))
    return std::nullopt;
  for (int page : {workspace.below, workspace.above})
    if (page >= 0)
      session.report.as(base::Kind::note, "workspace_widened", page * 256).print("Note: the tune uses page $%02x next to its data as workspace; relocating "
                           "$%02x-$%02x instead.\n",
                           page, first, last);
  return pages_range(first, last);
}

// The facts stage's end, once every subtune is analysed: a read of the BASIC ROM
// refused, the zero page's unsure first reads settled by replays, and machine A's maps
// scanned for unwritten zero-page reads, pinned addresses and writes out of bounds.
void settle_facts(Session& session, const Tune& tune, Facts& facts, const emu::Machine& machine_a) {
  refuse_rom_reads(session.report, tune.info, machine_a);
  if (session.settings.zp_reloc_enabled) settle_unsure(facts.zp_watch, session.settings, tune);
  scan_access_maps(session, tune.info, facts, machine_a);
}

// The facts and plan of a try that solved.
struct Solved {
  Plan plan;
  Facts facts;
};

// One try up to the solved facts: the plan, the facts and the solving. Nothing when the
// relocation is to start again on a wider range, which is then in `widened`.
std::optional<Solved> analyse_and_solve(Session& session, const Tune& tune, emu::Machine& machine_a,
                                        tunemover::Placement& placement, std::optional<SourceRange>& widened) {
  const SidInfo& sid_info = tune.info;
  const base::Settings& settings = session.settings;
  const bool widened_before = widened.has_value();
  const SourceRange range = fix_source_range(session, sid_info, widened);
  // With -p auto the destination waits for the analysis; a source range that can't move
  // anywhere stops at once all the same.
  const bool page_chosen_later = settings.dest_page == AUTO_PAGE && range.first > 0x00ff &&
                                 range.first <= range.last && data_last(sid_info) <= 0xffff;
  std::optional<Plan> plan;
  if (page_chosen_later)
    check_sid_windows(session, sid_info, range);
  else
    plan = fix_displacement(session, sid_info, range, settings.dest_page == AUTO_PAGE ? 0x08 : settings.dest_page,
                            placement);
  start_player_check(session, tune);

  Facts facts = start_analysis(session, tune, range, plan);
  Workspace workspace;
  try {
    analyse_subtunes(session, tune, facts, machine_a);
  } catch (const base::Stop& stop) {
    if ((stop.status & 15) != EXIT_NO_SOLUTION) throw;
    if (const auto wider = widen_for_workspace(session, tune, facts, range, plan, widened_before, true, workspace)) {
      widened = wider;
      return std::nullopt;
    }
    // An inconsistency met while analysing comes from a high byte's sum, which -k leaves.
    print_no_solution_hints(session, range, plan, machine_a, false, workspace);
    throw;
  }
  settle_facts(session, tune, facts, machine_a);
  if (page_chosen_later)
    plan = fix_displacement(session, sid_info, range, choose_destination(session, sid_info, range, machine_a),
                            placement);
  warn_destination_over_writes(session, *plan, machine_a);
  bool zero_page_constrained = false;
  if (solve_constraints(session, facts.analysis->facts, machine_a, zero_page_constrained))
    return Solved{*plan, std::move(facts)};
  if (const auto wider = widen_for_workspace(session, tune, facts, range, plan, widened_before, false, workspace)) {
    widened = wider;
    return std::nullopt;
  }
  base::Reporter& report = session.report;
  report.as(base::Kind::stop, "no_solution").print("Fatal Error: No solution found\n");
  print_no_solution_hints(session, range, plan, machine_a, zero_page_constrained, workspace);
  report.stop(report.exit_status | EXIT_NO_SOLUTION);
}

// The solution stage: the zero-page map from the solved facts and machine A's maps, with
// the warning of what stays outside the range given.
Solution assign_zero_page(Session& session, const Facts& facts, const emu::Machine& machine_a) {
  const base::Settings& settings = session.settings;
  const tracking::Analysis& analysis = *facts.analysis;
  Solution solution;
  zp_assign(solution.zp_map, analysis.facts, machine_a, settings, session.report, facts.zp_pinned,
            unwrapped_floors(analysis.rules.unwrapped_zp_uses(), analysis.facts), &session.remedies);
  // What the music keeps using outside the range given (all of it with -k), at a
  // glance, whatever -q says.
  const ZpSet kept = zp_kept_outside(solution.zp_map, machine_a, settings);
  if (std::find(kept.begin(), kept.end(), true) != kept.end())
    session.report.as(base::Kind::warning, "zero_page_kept").print("Zero page kept outside $%02x-$%02x: %s\n", settings.zp_first, settings.zp_last,
                         zero_page_ranges(kept).c_str());
  std::copy_n(machine_a.written_map.begin(), 256, solution.zp_written.begin());
  return solution;
}

}  // namespace

void record_header(tunemover::Placement& placement, const SidInfo& info) {
  placement.header_read = info.data_offset != 0;
  if (placement.header_read) placement.subtunes = info.songs;
}

void record_plan(tunemover::Placement& placement, const SidInfo& info, const Plan& plan) {
  placement.range_fixed = true;
  placement.source_first = plan.source.first;
  placement.source_last = plan.source.last;
  placement.dest_first = static_cast<uint16_t>(plan.source.first + plan.delta);
  placement.dest_last = placement.dest_first + (plan.source.last - plan.source.first);
  placement.init = plan.move()(info.init_address);
  placement.play = plan.move()(info.play_address);
}

void record_zero_page(tunemover::Placement& placement, const Solution& solution) {
  placement.zp_assigned = true;
  placement.zp_old.clear();
  placement.zp_new.clear();
  for (int a = 2; a < 256; ++a) {
    if (!solution.zp_written[static_cast<size_t>(a)]) continue;
    placement.zp_old.push_back(static_cast<uint8_t>(a));
    placement.zp_new.push_back(static_cast<uint8_t>(a + solution.zp_map[static_cast<size_t>(a)].disp));
  }
}

Facts start_analysis(Session& session, const Tune& tune, SourceRange range, const std::optional<Plan>& plan) {
  const base::Settings& settings = session.settings;
  Facts facts;
  facts.analysis = std::make_unique<tracking::Analysis>(
      session.report,
      tracking::AnalysisSettings{.rules = {.reloc_start = range.first,
                                           .reloc_end = range.last,
                                           .zp_reloc_enabled = settings.zp_reloc_enabled,
                                           .verbosity = settings.verbosity,
                                           .page_delta = static_cast<uint8_t>(plan ? plan->delta >> 8 : 0)},
                                 .memory_limit = settings.memory_limit});
  facts.analysis->facts.create_table(tune.info.load_address, tune.info.progsize);
  return facts;
}

void analyse_subtunes(Session& session, const Tune& tune, Facts& facts, emu::Machine& machine_a) {
  const SidInfo& sid_info = tune.info;
  for (int i = 0; i < sid_info.songs; ++i) {
    check_cancelled(session);
    analyse_subtune(session, tune, facts, machine_a, i);
    report_progress(session.settings, {tunemover::Progress::Step::subtune_analysed, i + 1, sid_info.songs, 0, 0});
  }
}

std::vector<uint8_t> run_pipeline(Session& session, const Tune& tune, tunemover::Placement& placement) {
  const SidInfo& sid_info = tune.info;
  const base::Settings& settings = session.settings;
  const int exit_status = session.report.exit_status;
  Machines machines;
  emu::Machine& machine_a = *machines.a;
  std::optional<SourceRange> widened;
  std::optional<Solved> solved;
  while (!(solved = analyse_and_solve(session, tune, machine_a, placement, widened))) {
    // Everything the failed try learnt goes with its facts; the maps it set are set again.
    placement = tunemover::Placement{};
    record_header(placement, sid_info);
    session.report.exit_status = exit_status;
  }
  const Plan plan = solved->plan;
  Facts facts = std::move(solved->facts);
  solved.reset();

  const Solution solution = assign_zero_page(session, facts, machine_a);
  record_zero_page(placement, solution);
  if (settings.verbosity >= 1) {
    solver::print_program_map(session.report, facts.analysis->facts, machine_a, plan.delta);
    print_zp_lists(session.report, solution.zp_map, machine_a);
  }
  const RelocatedImage rewritten = rewrite_image(tune, plan, facts, solution);
  facts.analysis->sources.free_arenas();
  facts.analysis->facts.free_table();
  facts.analysis.reset();  // the verification runs plain

  check_cancelled(session);
  emu::Machine& machine_b = *machines.b;
  Verification verification = verify_subtunes(session, tune, plan, *rewritten.image, machine_a, machine_b);
  report_statistics(settings, session.report, sid_info, verification.counts);
  run_player_check(session, tune, plan, *rewritten.image, machine_b, verification);
  print_verdict(settings, session.report, verification);
  check_cancelled(session);
  Image& out = *rewritten.image;
  patch_header(out, *tune.image, sid_info, plan.move());
  store_free_region(session.report, settings.verbosity, out, sid_info, plan.delta, machine_b);
  std::vector<uint8_t> output(out.begin(), out.begin() + tune.length);
  print_relocated_tune(session, sid_info, plan, solution.zp_map, machine_a);
  return output;
}

}  // namespace relocation
