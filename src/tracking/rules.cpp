// Address-use rules. The relocation moves whole pages, so for an address inside the
// range the sources of its low byte and index must stay and exactly one source of its
// high byte moves.
// A play routine repeats the same uses every call, so the rules remember the lists of
// uses that changed nothing: the same lists again, under the same facts, would change
// nothing again. A remembered zero-page use also skips its merge, whose nodes nothing
// would ever reach. At -vv and above nothing is remembered: the trace repeats on every
// use, and the arena counts of -vvv stay those of the plain rule.
#include "tracking/rules.h"

#include <cstring>
#include <utility>
#include <vector>

#include "base/status.h"
#include "emulator/machine.h"

namespace tracking {

Rules::Rules(Facts& facts, Sources& sources, base::Reporter& report, const RuleSettings& settings)
    : facts_(facts), sources_(sources), report_(report), settings_(settings) {
  for (unsigned address = 0; address < 65536; ++address) {
    const bool inside = settings.reloc_start <= address && address <= settings.reloc_end;
    const uint8_t cells[2] = {emu::LIST_STATIC, inside            ? emu::LIST_HIGH_INSIDE
                                                : address >= 0x100 ? emu::LIST_HIGH_OUTSIDE
                                                                   : uint8_t{0x80}};
    std::memcpy(&tables_->operand_needs[address], cells, sizeof cells);
  }
}

Constraint& Rules::candidate(uint8_t kind) {
  auto* c = reinterpret_cast<Constraint*>(tables_->candidate_bytes.data());
  c->dirty = 1;
  c->kind = kind;
  c->n1 = 0;
  c->n2 = 0;
  return *c;
}

Rules::Memo& Rules::memo_slot(MemoTable& table, SourceList a, SourceList b, SourceList c, unsigned extra) {
  uint64_t h = reinterpret_cast<uintptr_t>(a) * 0x9e3779b97f4a7c15ull;
  h ^= reinterpret_cast<uintptr_t>(b) * 0xc2b2ae3d27d4eb4full;
  h ^= reinterpret_cast<uintptr_t>(c) * 0x165667b19e3779f9ull;
  h ^= extra * 0x27d4eb2f165667c5ull;
  return table[(h >> 40) & (MEMO_SLOTS - 1)];
}

bool Rules::unchanged_since(SourceList list, uint64_t generation) const {
  for (; list != nullptr; list = list->rest)
    if (facts_.status_table[list->offset].changed_at > generation) return false;
  return true;
}

// An outcome made in an older generation still holds when no source it looked at has
// changed since (a comparison looks at none) and nothing was reset; it is then renewed.
bool Rules::remembered(Memo& m, SourceList a, SourceList b, SourceList c, uint8_t address,
                       bool looks_at_status) const {
  if (m.a != a || m.b != b || m.c != c || m.address != address) return false;
  if (m.generation == facts_.generation) return true;
  if (m.generation < facts_.reset_generation) return false;
  if (looks_at_status &&
      !(unchanged_since(a, m.generation) && unchanged_since(b, m.generation) && unchanged_since(c, m.generation)))
    return false;
  m.generation = facts_.generation;
  return true;
}

// Behind the inline check of this generation's uses, an older one's.
inline bool Rules::zp_remembered(SourceList base, SourceList index, uint8_t address) {
  ZpMemo& m = zp_slot(base, index, address);
  if (m.base != base || m.index != index || m.address != address) return false;
  if (m.generation == facts_.generation) return true;
  if (m.generation < facts_.reset_generation) return false;
  if (!(unchanged_since(base, m.generation) && unchanged_since(index, m.generation))) return false;
  m.generation = facts_.generation;
  return true;
}

void Rules::zp_remember(SourceList base, SourceList index, uint8_t address, uint64_t generation) {
  zp_slot(base, index, address) = {base, index, generation, address};
}

void Rules::mark_all(SourceList list, uint8_t flag) {
  for (; list != nullptr; list = list->rest) facts_.bits(list->offset) |= flag;
}

namespace {
int list_length(SourceList list) {
  int n = 0;
  for (; list != nullptr; list = list->rest) ++n;
  return n;
}
}  // namespace

void Rules::report_repeat(uint16_t offset) {
  if (settings_.verbosity >= 2)
    report_.as(base::Kind::trace, "repeated_byte", facts_.address_of(offset)).print("Byte at $%04x contributes more than once to a sum and won't be relocated.\n",
                  facts_.address_of(offset));
  make_static(offset);
}

// Short lists compare every earlier node with every later one. Long sums would make
// that quadratic, so they count occurrences per offset instead; since an offset occurs
// at most twice, reporting at the first occurrence gives the same order.
void Rules::static_repeats(SourceList list) {
  constexpr int SHORT_LIST = 32;
  const int n = list_length(list);
  if (n < 2) return;
  if (n <= SHORT_LIST) {
    for (SourceList a = list; a != nullptr; a = a->rest)
      for (SourceList b = a->rest; b != nullptr; b = b->rest)
        if (a->offset == b->offset) report_repeat(a->offset);
    return;
  }
  for (SourceList a = list; a != nullptr; a = a->rest) ++repeat_count_[a->offset];
  // The table is cleared before anything is reported, since a report can end the run.
  std::vector<uint16_t> repeated;
  for (SourceList a = list; a != nullptr; a = a->rest) {
    if (repeat_count_[a->offset] == 2) repeated.push_back(a->offset);
    repeat_count_[a->offset] = 0;  // reports once, and leaves the table clear for the next call
  }
  for (uint16_t offset : repeated) report_repeat(offset);
}

void Rules::inconsistency_stop(SourceList list, uint16_t address) {
  for (SourceList node = list; node != nullptr; node = node->rest) inconsistent_sum_.push_back(node->offset);
  if (list == nullptr) {
    report_.as(base::Kind::stop, "inconsistent_sum").print("Inconsistency: Want to relocate the page of $%04x, which no program byte forms.\n", address);
  } else {
    report_.as(base::Kind::stop, "inconsistent_sum").print("Inconsistency: Want to relocate one of {");
    for (SourceList node = list; node != nullptr; node = node->rest)
      report_.print("$%04x%s%s", facts_.address_of(node->offset),
                    (facts_.bits(node->offset) & STATUS_STATIC) ? " (static)" : "", node->rest != nullptr ? ", " : "");
    report_.print("} but this would contradict other equations.\n");
  }
  // A plain status: this stop does not carry the accumulated warning bits.
  report_.stop(base::EXIT_NO_SOLUTION);
}

void Rules::make_static(uint16_t offset) {
  TM_ASSERT(offset < facts_.progsize + 2);
  // Offset 1 is the page the whole program runs in; keeping it would leave every
  // return address and page-relative jump pointing at the old place, so the only
  // honest answer is to stop.
  if (offset == 1)
    report_.fatal(report_.exit_status | base::EXIT_INTERNAL, "load_page_static",
                  "Internal error: the high byte of the load address ($%04x) would have to "
                  "stay unrelocated; this tune's code can't be relocated.",
                  facts_.address_of(1));
  if (!(facts_.bits(offset) & STATUS_STATIC)) {
    if ((facts_.bits(offset) & STATUS_RELOC) && watched_ != nullptr)
      for (uint8_t& unknown : watched_->list_unknown) unknown |= emu::LIST_HIGH_INSIDE;
    facts_.bits(offset) |= STATUS_STATIC;
    facts_.status_changed(offset);
  }
}

void Rules::watch_list_unknown(emu::Machine& machine) {
  if (watched_ == &machine) return;
  machine.list_unknown.fill(emu::LIST_NOTHING_KNOWN);
  watched_ = &machine;
}

void Rules::use_operand_address(emu::Machine& machine, uint16_t address, uint16_t at, SourceList index) {
  const uint16_t at1 = static_cast<uint16_t>(at + 1);
  const SourceList lo = machine.sources[at];
  const SourceList hi = machine.sources[at1];
  const ByteStatus* status = facts_.status_table;
  // settled_use, taken apart so that the operand cells record what it finds.
  const bool lo_static = all_have(status, lo, STATUS_STATIC);
  if (lo_static) machine.list_unknown[at] &= static_cast<uint8_t>(~emu::LIST_STATIC);
  bool settled;
  if (settings_.reloc_start <= address && address <= settings_.reloc_end) {
    const bool high = hi != nullptr && hi->rest == nullptr &&
                      (status[hi->offset].status_bits & (STATUS_STATIC | STATUS_MSB | STATUS_RELOC)) ==
                          (STATUS_MSB | STATUS_RELOC);
    if (high) machine.list_unknown[at1] &= static_cast<uint8_t>(~emu::LIST_HIGH_INSIDE);
    settled = high;
  } else {
    const bool high = all_have(status, hi, STATUS_STATIC | STATUS_MSB);
    if (high) machine.list_unknown[at1] &= static_cast<uint8_t>(~emu::LIST_HIGH_OUTSIDE);
    settled = address >= 0x100 && high;
  }
  if (settled && lo_static && all_have(status, index, STATUS_STATIC)) return;
  if (address < 0x100 && machine.contents[at1] == 0 && settings_.zp_reloc_enabled)
    note_unwrapped_zp(static_cast<uint8_t>(address), machine.contents[at], lo, index);
  use_address_full(address, lo, index, hi);
}

void Rules::note_unwrapped_zp(uint8_t address, uint8_t lo_value, SourceList lo, SourceList index) {
  const uint64_t h = (reinterpret_cast<uintptr_t>(lo) * 0x9e3779b97f4a7c15ull) ^
                     (reinterpret_cast<uintptr_t>(index) * 0xc2b2ae3d27d4eb4full) ^
                     ((uint64_t{address} << 8 | lo_value) * 0x27d4eb2f165667c5ull);
  UnwrappedMemo& memo = tables_->unwrapped_memo[(h >> 40) & (MEMO_SLOTS - 1)];
  if (memo.lo == lo && memo.index == index && memo.address == address && memo.lo_value == lo_value &&
      memo.generation == facts_.generation)
    return;
  memo = {lo, index, facts_.generation, address, lo_value};
  UnwrappedZpUse use{address, lo_value, {}, {}};
  for (SourceList node = lo; node != nullptr; node = node->rest)
    if (!(facts_.bits(node->offset) & STATUS_STATIC)) use.lo.push_back(node->offset);
  for (SourceList node = index; node != nullptr; node = node->rest)
    if (!(facts_.bits(node->offset) & STATUS_STATIC)) use.index.push_back(node->offset);
  if (use.lo.empty() && use.index.empty()) return;
  unwrapped_zp_uses_.insert(std::move(use));
}

void Rules::use_address(uint16_t address, SourceList lo, SourceList index, SourceList hi) {
  if (!settled_use(facts_.status_table, settings_.reloc_start, settings_.reloc_end, address, lo, index, hi))
    use_address_full(address, lo, index, hi);
}

void Rules::use_address_full(uint16_t address, SourceList lo, SourceList index, SourceList hi) {
  if (settings_.reloc_start <= address && address <= settings_.reloc_end) {
    Memo& memo = memo_slot(address_memo_, lo, index, hi, 0);
    if (memo_allowed() && remembered(memo, lo, index, hi, 0, true)) return;
    const uint64_t generation = facts_.generation;
    mark_all(hi, STATUS_MSB);
    mark_sources_static(lo);
    mark_sources_static(index);
    sum_rule(hi, NOT_ZERO_PAGE, address);
    if (memo_allowed() && facts_.generation == generation) memo = {lo, index, hi, generation, 0};
    return;
  }
  mark_all(hi, STATUS_MSB);
  if (address < 0x100) {
    mark_sources_static(hi);
    use_zp_address(lo, index, static_cast<uint8_t>(address));
  } else {
    const int page = address >> 8;
    const int side = page == (settings_.reloc_start >> 8) - 1 ? 0 : page == (settings_.reloc_end >> 8) + 1 ? 1 : -1;
    if (side >= 0)
      for (SourceList node = hi; node != nullptr; node = node->rest)
        if (!(facts_.bits(node->offset) & STATUS_STATIC))
          next_to_range_[static_cast<std::size_t>(side)].push_back(node->offset);
    mark_sources_static(hi);
    mark_sources_static(lo);
    mark_sources_static(index);
  }
}

void Rules::use_zp_address_full(SourceList base, SourceList index, uint8_t address) {
  if (memo_allowed() && zp_remembered(base, index, address)) return;
  const uint64_t generation = facts_.generation;
  const uint8_t bit = static_cast<uint8_t>(1u << (address & 7));
  for (SourceList l : {base, index})
    for (SourceList node = l; node != nullptr; node = node->rest) {
      ByteStatus& status = facts_.status_table[node->offset];
      status.status_bits |= STATUS_ZP;
      status.zp_mask[address >> 3] |= bit;
    }
  if (settings_.zp_reloc_enabled) {
    SourceList merged = base;
    for (SourceList node = index; node != nullptr; node = node->rest) merged = sources_.add(node->offset, merged);
    sum_rule(merged, address);
  }
  if (memo_allowed() && facts_.generation == generation) zp_remember(base, index, address, generation);
}

void Rules::note_comparison(uint8_t value1, SourceList list1, uint8_t value2, SourceList list2) {
  const unsigned first_page = settings_.reloc_start >> 8;
  const unsigned last_page = settings_.reloc_end >> 8;
  // An end pointer one past the data lies in the page after the range and moves with it;
  // two values there are no pages of the range.
  const auto inside = [&](unsigned value, unsigned last) { return first_page <= value && value <= last; };
  if (!inside(value1, last_page + 1) || !inside(value2, last_page + 1) ||
      (!inside(value1, last_page) && !inside(value2, last_page)))
    return;
  // Only single bytes are tied: a sum's sources, often indexes and offsets, would tie
  // bytes that no page depends on.
  if (!TIE_SUMS && (list1 == nullptr || list1->rest != nullptr || list2 == nullptr || list2->rest != nullptr))
    return;
  // The constraint keeps every source unfiltered, so it depends on the lists alone.
  Memo& memo = memo_slot(comparison_memo_, list1, list2, nullptr, 0);
  if (remembered(memo, list1, list2, nullptr, 0, false)) return;
  memo = {list1, list2, nullptr, facts_.generation, 0};
  Constraint& c = candidate(RELOC_ALIKE);
  int pos = 0;
  for (SourceList node = list1; node != nullptr; node = node->rest) c.members[pos++] = node->offset;
  c.n1 = static_cast<uint32_t>(pos);
  for (SourceList node = list2; node != nullptr; node = node->rest) c.members[pos++] = node->offset;
  c.n2 = static_cast<uint32_t>(pos) - c.n1;
  facts_.add_constraint(nullptr, &c);
}

SourceList Rules::page_bits_list(bool keep, uint8_t a, SourceList a_sources, uint8_t value) const {
  const auto moved_a = static_cast<uint8_t>(a + settings_.page_delta);
  if (keep) return (a & value) == a && (moved_a & value) == moved_a ? a_sources : nullptr;
  // A page with bits added stays a page of the range; one that leaves it ($14 | $c0) is
  // some other number.
  const unsigned result = a | value;
  if (result < (settings_.reloc_start >> 8) || result > (settings_.reloc_end >> 8)) return nullptr;
  return (a & value) == 0 && (moved_a & value) == 0 ? a_sources : nullptr;
}

void Rules::sum_rule(SourceList list, int zp_key, uint16_t address) {
  static_repeats(list);

  int n_do = 0;
  int n_unknown = 0;
  uint16_t last_do = 0;
  uint16_t last_unknown = 0;
  for (SourceList node = list; node != nullptr; node = node->rest) {
    const uint8_t bits = facts_.bits(node->offset);
    if (bits & STATUS_STATIC) continue;
    if (bits & STATUS_RELOC) {
      ++n_do;
      last_do = node->offset;
    } else {
      ++n_unknown;
      last_unknown = node->offset;
    }
  }

  if (zp_key != NOT_ZERO_PAGE) {
    // A zero-page use only counts if the tune writes that address, which is known
    // when the analysis is over; until then the constraint waits, undecided.
    Constraint& c = candidate(EXACTLY_ONE);
    int pos = 0;
    for (SourceList node = list; node != nullptr; node = node->rest)
      if (!(facts_.bits(node->offset) & STATUS_STATIC)) c.members[pos++] = node->offset;
    TM_ASSERT(pos == n_do + n_unknown);
    c.n1 = static_cast<uint32_t>(pos);
    facts_.add_constraint(&facts_.deferred_zp[static_cast<std::size_t>(zp_key)], &c);
    return;
  }

  if (n_do >= 1) {
    // Every other source of this high byte must stay; a second relocated one thus
    // becomes a contradiction that the consistency check reports.
    for (SourceList node = list; node != nullptr; node = node->rest)
      if (node->offset != last_do) make_static(node->offset);
  } else if (n_unknown == 1) {
    facts_.bits(last_unknown) |= STATUS_RELOC;
    facts_.status_changed(last_unknown);
  } else if (n_unknown == 0) {
    inconsistency_stop(list, address);
  } else {
    Constraint& c = candidate(EXACTLY_ONE);
    int pos = 0;
    for (SourceList node = list; node != nullptr; node = node->rest)
      if (!(facts_.bits(node->offset) & (STATUS_STATIC | STATUS_RELOC))) c.members[pos++] = node->offset;
    TM_ASSERT(pos == n_unknown);
    c.n1 = static_cast<uint32_t>(pos);
    facts_.add_constraint(nullptr, &c);
  }
}

}  // namespace tracking
