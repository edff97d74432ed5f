// Address-use rules: what the use of a value as an opcode, an address, a zero-page
// address or a compared high byte says about the program bytes it was formed from.
// The relocation moves whole pages, so for an address inside the range the sources of
// its low byte and index must stay and exactly one source of its high byte moves.
// A play routine repeats the same uses every call, so the rules remember the lists of
// uses that changed nothing: the same lists again, under the same facts, would change
// nothing again. A remembered zero-page use also skips its merge, whose nodes nothing
// would ever reach. At -vv and above nothing is remembered: the trace repeats on every
// use, and the arena counts of -vvv stay those of the plain rule.
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "driver/report.h"
#include "driver/settings.h"
#include "tracking/reloc.h"

namespace tracking {

namespace {

using solver::status_table;

// A list holds each offset at most twice, and offsets stay below 65536, so two lists
// together never exceed this many members.
constexpr std::size_t MAX_MEMBERS = 4 * 65536;

// Candidates are built here and copied into the store only when they are new.
alignas(solver::Constraint) unsigned char candidate_bytes[sizeof(solver::Constraint) +
                                                          MAX_MEMBERS * sizeof(uint16_t)];

solver::Constraint& candidate(uint8_t kind) {
  auto* c = reinterpret_cast<solver::Constraint*>(candidate_bytes);
  c->dirty = 1;
  c->kind = kind;
  c->n1 = 0;
  c->n2 = 0;
  return *c;
}

inline uint8_t& bits_of(uint16_t offset) { return status_table[offset].status_bits; }

// Uses whose outcome is known, one direct-mapped table per rule; an entry counts only
// while facts_generation is what it was when the entry was made.
struct Memo {
  SourceList a, b, c;
  uint64_t generation;
  uint8_t address;
};
constexpr std::size_t MEMO_SLOTS = 4096;
std::array<Memo, MEMO_SLOTS> address_memo{};

std::array<Memo, MEMO_SLOTS> comparison_memo{};

Memo& memo_slot(std::array<Memo, MEMO_SLOTS>& table, SourceList a, SourceList b, SourceList c, unsigned extra) {
  uint64_t h = reinterpret_cast<uintptr_t>(a) * 0x9e3779b97f4a7c15ull;
  h ^= reinterpret_cast<uintptr_t>(b) * 0xc2b2ae3d27d4eb4full;
  h ^= reinterpret_cast<uintptr_t>(c) * 0x165667b19e3779f9ull;
  h ^= extra * 0x27d4eb2f165667c5ull;
  return table[(h >> 40) & (MEMO_SLOTS - 1)];
}

bool remembered(const Memo& m, SourceList a, SourceList b, SourceList c, uint8_t address) {
  return m.generation == solver::facts_generation && m.a == a && m.b == b && m.c == c && m.address == address;
}

bool memo_allowed() { return driver::verbosity < 2; }

std::array<Memo, MEMO_SLOTS> zp_memo{};

void zp_recent(SourceList base, SourceList index, uint8_t address, uint64_t generation) {
  auto& ways = recent_zp[address];
  for (int i = ZP_WAYS - 1; i > 0; --i) ways[i] = ways[i - 1];
  ways[0] = {base, index, generation};
}

// Behind the inline check of the recent uses, the large table.
bool zp_remembered(SourceList base, SourceList index, uint8_t address) {
  if (!remembered(memo_slot(zp_memo, base, index, nullptr, address), base, index, nullptr, address)) return false;
  zp_recent(base, index, address, solver::facts_generation);
  return true;
}

void zp_remember(SourceList base, SourceList index, uint8_t address, uint64_t generation) {
  zp_recent(base, index, address, generation);
  memo_slot(zp_memo, base, index, nullptr, address) = {base, index, nullptr, generation, address};
}

void mark_all(SourceList list, uint8_t flag) {
  for (; list != nullptr; list = list->rest) bits_of(list->offset) |= flag;
}

int list_length(SourceList list) {
  int n = 0;
  for (; list != nullptr; list = list->rest) ++n;
  return n;
}

void report_repeat(uint16_t offset) {
  if (driver::verbosity >= 2)
    std::printf("Byte at $%04x contributes more than once to a sum and won't be relocated.\n",
                static_cast<unsigned>(static_cast<uint16_t>(offset + solver::prog_base)));
  make_static(offset);
}

// Short lists compare every earlier node with every later one. Long sums would make
// that quadratic, so they count occurrences per offset instead; since an offset occurs
// at most twice, reporting at the first occurrence gives the same order.
void static_repeats(SourceList list) {
  constexpr int SHORT_LIST = 32;
  const int n = list_length(list);
  if (n < 2) return;
  if (n <= SHORT_LIST) {
    for (SourceList a = list; a != nullptr; a = a->rest)
      for (SourceList b = a->rest; b != nullptr; b = b->rest)
        if (a->offset == b->offset) report_repeat(a->offset);
    return;
  }
  static std::array<uint8_t, 65536> count{};
  for (SourceList a = list; a != nullptr; a = a->rest) ++count[a->offset];
  // The table is cleared before anything is reported, since a report can end the run.
  std::vector<uint16_t> repeated;
  for (SourceList a = list; a != nullptr; a = a->rest) {
    if (count[a->offset] == 2) repeated.push_back(a->offset);
    count[a->offset] = 0;  // reports once, and leaves the table clear for the next call
  }
  for (uint16_t offset : repeated) report_repeat(offset);
}

[[noreturn]] void inconsistency_stop(SourceList list) {
  std::printf("Inconsistency: Want to relocate one of {");
  for (SourceList node = list; node != nullptr; node = node->rest)
    std::printf("$%04x%s", static_cast<unsigned>(static_cast<uint16_t>(node->offset + solver::prog_base)),
                node->rest != nullptr ? ", " : "");
  std::printf("} but this would contradict other equations.\n");
  // A plain status: this stop does not carry the accumulated warning bits.
  driver::end_process(driver::EXIT_NO_SOLUTION);
}

}  // namespace

void make_static(uint16_t offset) {
  TM_ASSERT(offset < solver::progsize + 2);
  // Offset 1 is the page the whole program runs in; keeping it would leave every
  // return address and page-relative jump pointing at the old place, so the only
  // honest answer is to stop.
  if (offset == 1)
    driver::fatal_error(driver::exit_status | driver::EXIT_INTERNAL,
                        "Internal error: the high byte of the load address ($%04x) would have to "
                        "stay unrelocated; this tune's code can't be relocated.",
                        static_cast<unsigned>(static_cast<uint16_t>(1 + solver::prog_base)));
  if (!(bits_of(offset) & solver::STATUS_STATIC)) {
    bits_of(offset) |= solver::STATUS_STATIC;
    ++solver::facts_generation;
  }
}

void use_address_full(uint16_t address, SourceList lo, SourceList index, SourceList hi) {
  if (!analysing) return;
  if (reloc_start <= address && address <= reloc_end) {
    Memo& memo = memo_slot(address_memo, lo, index, hi, 0);
    if (memo_allowed() && remembered(memo, lo, index, hi, 0)) return;
    const uint64_t generation = solver::facts_generation;
    mark_all(hi, solver::STATUS_MSB);
    mark_sources_static(lo);
    mark_sources_static(index);
    sum_rule(hi, 0);
    if (memo_allowed() && solver::facts_generation == generation) memo = {lo, index, hi, generation, 0};
    return;
  }
  mark_all(hi, solver::STATUS_MSB);
  if (address < 0x100) {
    mark_sources_static(hi);
    use_zp_address(lo, index, static_cast<uint8_t>(address));
  } else {
    mark_sources_static(hi);
    mark_sources_static(lo);
    mark_sources_static(index);
  }
}

void use_zp_address_full(SourceList base, SourceList index, uint8_t address) {
  if (!analysing) return;
  if (memo_allowed() && zp_remembered(base, index, address)) return;
  const uint64_t generation = solver::facts_generation;
  const uint8_t bit = static_cast<uint8_t>(1u << (address & 7));
  for (SourceList l : {base, index})
    for (SourceList node = l; node != nullptr; node = node->rest) {
      solver::ByteStatus& status = status_table[node->offset];
      status.status_bits |= solver::STATUS_ZP;
      status.zp_mask[address >> 3] |= bit;
    }
  if (driver::zp_reloc_enabled) {
    SourceList merged = base;
    for (SourceList node = index; node != nullptr; node = node->rest) merged = source_add(node->offset, merged);
    sum_rule(merged, address);
  }
  if (memo_allowed() && solver::facts_generation == generation) zp_remember(base, index, address, generation);
}

void note_comparison(uint8_t value1, SourceList list1, uint8_t value2, SourceList list2) {
  if (!analysing) return;
  const unsigned first_page = reloc_start >> 8;
  const unsigned last_page = reloc_end >> 8;
  if (value1 < first_page || value1 > last_page || value2 < first_page || value2 > last_page) return;
  // The constraint keeps every source unfiltered, so it depends on the lists alone.
  Memo& memo = memo_slot(comparison_memo, list1, list2, nullptr, 0);
  if (remembered(memo, list1, list2, nullptr, 0)) return;
  memo = {list1, list2, nullptr, solver::facts_generation, 0};
  solver::Constraint& c = candidate(solver::RELOC_ALIKE);
  int pos = 0;
  for (SourceList node = list1; node != nullptr; node = node->rest) c.members[pos++] = node->offset;
  c.n1 = static_cast<uint32_t>(pos);
  for (SourceList node = list2; node != nullptr; node = node->rest) c.members[pos++] = node->offset;
  c.n2 = static_cast<uint32_t>(pos) - c.n1;
  solver::constraint_add(nullptr, &c);
}

void sum_rule(SourceList list, uint8_t zp_key) {
  if (!analysing) return;
  static_repeats(list);

  int n_do = 0;
  int n_unknown = 0;
  uint16_t last_do = 0;
  uint16_t last_unknown = 0;
  for (SourceList node = list; node != nullptr; node = node->rest) {
    const uint8_t bits = bits_of(node->offset);
    if (bits & solver::STATUS_STATIC) continue;
    if (bits & solver::STATUS_RELOC) {
      ++n_do;
      last_do = node->offset;
    } else {
      ++n_unknown;
      last_unknown = node->offset;
    }
  }

  if (zp_key != 0) {
    // A zero-page use only counts if the tune writes that address, which is known
    // when the analysis is over; until then the constraint waits, undecided.
    solver::Constraint& c = candidate(solver::EXACTLY_ONE);
    int pos = 0;
    for (SourceList node = list; node != nullptr; node = node->rest)
      if (!(bits_of(node->offset) & solver::STATUS_STATIC)) c.members[pos++] = node->offset;
    TM_ASSERT(pos == n_do + n_unknown);
    c.n1 = static_cast<uint32_t>(pos);
    solver::constraint_add(&solver::deferred_zp[zp_key], &c);
    return;
  }

  if (n_do >= 1) {
    // Every other source of this high byte must stay; a second relocated one thus
    // becomes a contradiction that the consistency check reports.
    for (SourceList node = list; node != nullptr; node = node->rest)
      if (node->offset != last_do) make_static(node->offset);
  } else if (n_unknown == 1) {
    bits_of(last_unknown) |= solver::STATUS_RELOC;
    ++solver::facts_generation;
  } else if (n_unknown == 0) {
    inconsistency_stop(list);
  } else {
    solver::Constraint& c = candidate(solver::EXACTLY_ONE);
    int pos = 0;
    for (SourceList node = list; node != nullptr; node = node->rest)
      if (!(bits_of(node->offset) & (solver::STATUS_STATIC | solver::STATUS_RELOC)))
        c.members[pos++] = node->offset;
    TM_ASSERT(pos == n_unknown);
    c.n1 = static_cast<uint32_t>(pos);
    solver::constraint_add(nullptr, &c);
  }
}

}  // namespace tracking
