// The address-use rules: what the use of a value as an opcode, an address, a zero-page
// address or a compared high byte says about the program bytes it was formed from,
// turned into status flags and constraints. The rules run for nearly every instruction
// of the analysis and mostly find nothing new, so the checks for a use that is already
// settled are inline here; the rest is out of line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "base/report.h"
#include "base/zeroed.h"
#include "tracking/facts.h"
#include "tracking/sources.h"

namespace tracking {

// Zero-page uses that changed nothing (only below -vv, where nothing repeats its trace),
// direct-mapped on the lists and the address; the run loop checks the slot inline for a
// use of this generation (zp_remembered_now).
struct ZpMemo {
  SourceList base, index;
  uint64_t generation;
  uint8_t address;
};
constexpr unsigned ZP_MEMO_BITS = 14;
[[gnu::always_inline]] inline std::size_t zp_memo_slot(SourceList base, SourceList index, uint8_t address) {
  const uint64_t h =
      (reinterpret_cast<uintptr_t>(base) ^ reinterpret_cast<uintptr_t>(index) << 5 ^ uint64_t{address} << 40) *
      0x9e3779b97f4a7c15ull;
  return static_cast<std::size_t>(h >> (64 - ZP_MEMO_BITS));
}
[[gnu::always_inline]] inline bool zp_remembered_now(const ZpMemo* memos, SourceList base, SourceList index,
                                                     uint8_t address, uint64_t generation) {
  const ZpMemo& memo = memos[zp_memo_slot(base, index, address)];
  return memo.base == base && memo.index == index && memo.address == address && memo.generation == generation;
}

// A use of a zero-page address through an absolute-indexed operand (`STA $00f2,Y`):
// the operand's low byte plus the index, which does not wrap within the zero page. Kept
// once per distinct use, with the sources (not static when seen) of either part.
struct UnwrappedZpUse {
  uint8_t address;
  uint8_t lo_value;              // the operand's low byte; the index is address - lo_value
  std::vector<uint16_t> lo;      // sources of the low byte
  std::vector<uint16_t> index;   // sources of the index
  auto operator<=>(const UnwrappedZpUse&) const = default;
};

// What the rules need to know of the relocation.
struct RuleSettings {
  uint16_t reloc_start;  // low byte $00
  uint16_t reloc_end;    // low byte $ff
  bool zp_reloc_enabled;
  int verbosity;
  uint8_t page_delta = 0;  // the destination's first page less the range's
};

// The analysis never takes STATUS_STATIC or STATUS_MSB back (only the solver's guesses
// do, once no list is used any more), so a list found to have them on every member keeps
// them: its head remembers (SourceNode::known), and the walk happens once per list
// instead of once per use.
// The walk behind the remembered flags, out of line.
[[gnu::noinline]] inline bool all_have_walk(const ByteStatus* status, SourceList list, uint8_t flags) {
  for (SourceList node = list; node != nullptr; node = node->rest)
    if ((status[node->offset].status_bits & flags) != flags) return false;
  list->known |= flags;
  return true;
}
[[gnu::always_inline]] inline bool all_have(const ByteStatus* status, SourceList list, uint8_t flags) {
  if (list == nullptr || (list->known & flags) == flags) return true;
  return all_have_walk(status, list, flags);
}

// Most address uses are settled and teach nothing: inside the range with one high-byte
// source, already the relocated one; or outside it above zero page with every source
// already kept.
inline bool settled_use(const ByteStatus* status, uint16_t reloc_start, uint16_t reloc_end,
                        uint16_t address, SourceList lo, SourceList index, SourceList hi) {
  constexpr uint8_t kept = STATUS_STATIC;
  constexpr uint8_t high_kept = STATUS_STATIC | STATUS_MSB;
  if (reloc_start <= address && address <= reloc_end)
    return hi != nullptr && hi->rest == nullptr &&
           (status[hi->offset].status_bits & (high_kept | STATUS_RELOC)) == (STATUS_MSB | STATUS_RELOC) &&
           all_have(status, lo, kept) && all_have(status, index, kept);
  return address >= 0x100 && all_have(status, hi, high_kept) && all_have(status, lo, kept) &&
         all_have(status, index, kept);
}

class Rules {
 public:
  Rules(Facts& facts, Sources& sources, base::Reporter& report, const RuleSettings& settings);
  Rules(const Rules&) = delete;
  Rules& operator=(const Rules&) = delete;

  // Gives `offset` STATUS_STATIC, stopping the relocation if that is offset 1.
  void make_static(uint16_t offset);

  // Gives every source in `list` STATUS_STATIC.
  [[gnu::always_inline]] void mark_sources_static(SourceList list) {
    mark_sources_static(facts_.status_table, list);
  }
  // The same with the status table given: marking runs at every opcode fetch, and most
  // sources are static already, so the check is inline and the table pointer the
  // caller's.
  [[gnu::always_inline]] void mark_sources_static(const ByteStatus* status, SourceList list) {
    if (list == nullptr || (list->known & STATUS_STATIC)) return;
    for (SourceList node = list; node != nullptr; node = node->rest)
      if (!(status[node->offset].status_bits & STATUS_STATIC)) make_static(node->offset);
    list->known |= STATUS_STATIC;
  }

  // A use of `address` formed from the lists of its low byte, index and high byte. The run
  // loop makes the settled check itself (with the lists' remembered flags it is short)
  // and calls use_address_full only behind it.
  void use_address(uint16_t address, SourceList lo, SourceList index, SourceList hi);
  // A use of `address` whose low and high byte are the operand bytes at `at` and `at + 1`
  // of `machine`, when what is known of them did not settle it: the settled check on the
  // lists, which records in the cells what it finds, then the whole rule if it is not
  // settled.
  void use_operand_address(emu::Machine& machine, uint16_t address, uint16_t at, SourceList index);
  // The machine whose Machine::list_unknown the tracked runs use: a high byte that
  // becomes static makes LIST_HIGH_INSIDE unknown in all of its cells. A new machine
  // starts knowing nothing.
  void watch_list_unknown(emu::Machine& machine);
  // Per address, the facts of its two operand cells (LIST_* bits of each, read together
  // from the first in memory order) that settle a use with a static index: the low
  // byte's cell static, the high byte's a relocated or a kept high byte as the address
  // is inside or outside the range. Zero page outside it needs bit 7, never known, so
  // its uses go to the rules.
  // One entry per address rather than per page saves the run loop the shift.
  const uint16_t* operand_needs() const { return tables_->operand_needs.data(); }
  // The whole rule, for a use that may still teach something.
  void use_address_full(uint16_t address, SourceList lo, SourceList index, SourceList hi);

  // A use remembered in this generation changed nothing and would change nothing again;
  // the rest (an older generation too) is the whole rule's to check.
  [[gnu::always_inline]] void use_zp_address(SourceList base, SourceList index, uint8_t address) {
    if (!zp_remembered_now(zp_memo_.data(), base, index, address, facts_.generation))
      use_zp_address_full(base, index, address);
  }
  const ZpMemo* zp_memos() const { return zp_memo_.data(); }
  void use_zp_address_full(SourceList base, SourceList index, uint8_t address);

  // The list of AND (`keep`), ORA or EOR of A, a page of the range, with `value`: A's,
  // when ORA or EOR only adds bits the page doesn't have and gives another page of the
  // range, or AND keeps the page whole, and the moved page would have them so too;
  // otherwise none. The bits are a constant
  // of the page, not a source: a sum of the two would tie the operand's bytes (a
  // register, a table entry) to the page and keep bytes that must move.
  [[gnu::noinline]] SourceList page_bits_list(bool keep, uint8_t a, SourceList a_sources, uint8_t value) const;
  // Ties the sources of two compared pages of the range (or of the page after it), so
  // that both move or neither does: a RELOC_ALIKE constraint, made for two single
  // bytes unless TIE_SUMS.
  static constexpr bool TIE_SUMS = false;
  void note_comparison(uint8_t value1, SourceList list1, uint8_t value2, SourceList list2);
  // The sum rule for a high byte of `address` (zp_key NOT_ZERO_PAGE) or for a use of
  // zero-page address zp_key ($00 included).
  static constexpr int NOT_ZERO_PAGE = -1;
  void sum_rule(SourceList list, int zp_key, uint16_t address = 0);

  Facts& facts() { return facts_; }
  Sources& sources() { return sources_; }
  const RuleSettings& settings() const { return settings_; }

  // High bytes made static by an address use in the page just below the range (side 0)
  // or just above it (side 1): a tune's workspace next to its data, when the same high
  // byte also forms addresses inside.
  const std::vector<uint16_t>& made_static_next_to_range(int side) const {
    return next_to_range_[static_cast<std::size_t>(side)];
  }
  // The sources of the sum that stopped the analysis as an inconsistency.
  const std::vector<uint16_t>& inconsistent_sum() const { return inconsistent_sum_; }
  // Every distinct zero-page use through an absolute-indexed operand (with zero-page
  // relocation on): moving such an address must not take the use out of page 0.
  const std::set<UnwrappedZpUse>& unwrapped_zp_uses() const { return unwrapped_zp_uses_; }

 private:
  // Uses whose outcome is known, one direct-mapped table per rule; an entry counts only
  // while the facts' generation is what it was when the entry was made.
  struct Memo {
    SourceList a, b, c;
    uint64_t generation;
    uint8_t address;
  };
  static constexpr std::size_t MEMO_SLOTS = 4096;
  using MemoTable = std::array<Memo, MEMO_SLOTS>;
  // Absolute-indexed zero-page uses already kept in this generation.
  struct UnwrappedMemo {
    SourceList lo, index;
    uint64_t generation;
    uint8_t address, lo_value;
  };

  using ZpMemoTable = std::array<ZpMemo, std::size_t{1} << ZP_MEMO_BITS>;
  ZpMemo& zp_slot(SourceList base, SourceList index, uint8_t address) {
    return zp_memo_[zp_memo_slot(base, index, address)];
  }

  // A list holds each offset at most twice, and offsets stay below 65536, so two lists
  // together never exceed this many members.
  static constexpr std::size_t MAX_MEMBERS = 4 * 65536;

  Constraint& candidate(uint8_t kind);
  static Memo& memo_slot(MemoTable& table, SourceList a, SourceList b, SourceList c, unsigned extra);
  bool unchanged_since(SourceList list, uint64_t generation) const;
  bool remembered(Memo& m, SourceList a, SourceList b, SourceList c, uint8_t address,
                  bool looks_at_status) const;
  bool memo_allowed() const { return settings_.verbosity < 2; }
  bool zp_remembered(SourceList base, SourceList index, uint8_t address);
  void zp_remember(SourceList base, SourceList index, uint8_t address, uint64_t generation);
  void note_unwrapped_zp(uint8_t address, uint8_t lo_value, SourceList lo, SourceList index);
  void mark_all(SourceList list, uint8_t flag);
  void report_repeat(uint16_t offset);
  void static_repeats(SourceList list);
  // The stop of a high byte with nothing to relocate: the bytes that formed it (static
  // ones marked), or the address when no program byte did.
  [[noreturn]] void inconsistency_stop(SourceList list, uint16_t address);

  Facts& facts_;
  Sources& sources_;
  base::Reporter& report_;
  RuleSettings settings_;
  struct Tables {
    MemoTable address_memo;
    MemoTable comparison_memo;
    std::array<UnwrappedMemo, MEMO_SLOTS> unwrapped_memo;
    ZpMemoTable zp_memo;
    std::array<uint16_t, 65536> operand_needs;
    std::array<uint8_t, 65536> repeat_count;  // all zero between calls of static_repeats
    // Candidates are built here and copied into the store only when they are new.
    alignas(Constraint) std::array<unsigned char, sizeof(Constraint) + MAX_MEMBERS * sizeof(uint16_t)>
        candidate_bytes;
  };
  base::Zeroed<Tables> tables_ = base::make_zeroed<Tables>();
  MemoTable& address_memo_ = tables_->address_memo;
  MemoTable& comparison_memo_ = tables_->comparison_memo;
  ZpMemoTable& zp_memo_ = tables_->zp_memo;
  std::array<uint8_t, 65536>& repeat_count_ = tables_->repeat_count;
  std::array<std::vector<uint16_t>, 2> next_to_range_;
  std::vector<uint16_t> inconsistent_sum_;
  std::set<UnwrappedZpUse> unwrapped_zp_uses_;
  emu::Machine* watched_ = nullptr;
};

}  // namespace tracking
