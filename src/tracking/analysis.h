// One analysis: its memory, the facts it learns, the provenance lists and the rules,
// owned together and released together; and the tracked entry into the run loop.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/report.h"
#include "emulator/machine.h"
#include "tracking/facts.h"
#include "tracking/memory.h"
#include "tracking/rules.h"
#include "tracking/sources.h"

namespace tracking {

struct AnalysisSettings {
  RuleSettings rules;
  std::size_t memory_limit;
};

// Members are built in order and released in reverse: the rules and the lists go
// before the facts, and the facts before the memory that counts them.
struct Analysis {
  Analysis(base::Reporter& report, const AnalysisSettings& settings)
      : memory(report, settings.memory_limit),
        facts(memory, settings.rules.verbosity),
        sources(facts, settings.rules.verbosity),
        rules(facts, sources, report, settings.rules) {}

  AnalysisMemory memory;
  Facts facts;
  Sources sources;
  Rules rules;
};

// The provenance policy of the tracked runs: every list operation of the run loop goes
// to the analysis's lists and rules. The checks that settle most uses inline read the
// status table through a pointer and a range of the policy's own, which the run loop
// keeps in its locals.
struct Tracker {
  static constexpr bool tracking = true;
  Rules* rules;
  Sources* sources;
  const ByteStatus* status;
  uint16_t reloc_start, reloc_end;
  uint8_t first_page, page_span;  // the range's first page, and its last page less that
  // Per address: the facts its operand cells must have known, read as two bytes from the
  // first, for the use to be settled (Rules::operand_needs).
  const uint16_t* operand_needs;
  const uint64_t* generation;  // the facts' generation
  const ZpMemo* zp_memos;       // Rules::zp_memos

  // The page a run starts in moves with the program when the run starts inside the range;
  // code outside it (copied there, an interrupt handler of the tune's) stays where it is.
  SourceList program_counter_page(uint16_t pc) const {
    return reloc_start <= pc && pc <= reloc_end ? sources->add(1, nullptr) : nullptr;
  }
  [[gnu::always_inline]] void mark_static(SourceList list) const { rules->mark_sources_static(status, list); }
  // The operand's offsets added in front of `sum` (Sources::merge).
  [[gnu::always_inline]] SourceList merge(SourceList sum, SourceList operand) const {
    if (operand == nullptr) return sum;
    // An empty result remembered looks like none here; the merge itself then finds it.
    if (SourceList result = sources->merged(sum, operand, *generation)) return result;
    return sources->merge(sum, operand);
  }
  // The opcode fetch's marking: a cell whose list is known to be static needs none.
  [[gnu::always_inline]] void mark_cell(emu::Machine& m, uint16_t address) const {
    uint8_t& unknown = m.list_unknown[address];
    if (unknown & emu::LIST_STATIC) [[unlikely]] {
      mark_static(m.sources[address]);
      unknown &= static_cast<uint8_t>(~emu::LIST_STATIC);
    }
  }
  // An absolute address: what is known of the operand cells settles the use when its
  // index is static; otherwise the rules look at the lists (and record what they find).
  [[gnu::always_inline]] void use_operand_address(emu::Machine& m, uint16_t address, uint16_t at,
                                                  SourceList index) const {
    const uint16_t need = operand_needs[address];
    uint16_t unknown;
    std::memcpy(&unknown, &m.list_unknown[at], sizeof unknown);
    if ((unknown & need) == 0 && all_have(status, index, STATUS_STATIC)) return;
    rules->use_operand_address(m, address, at, index);
  }
  [[gnu::always_inline]] void use_address(uint16_t address, SourceList lo, SourceList index,
                                          SourceList hi) const {
    if (!settled_use(status, reloc_start, reloc_end, address, lo, index, hi))
      rules->use_address_full(address, lo, index, hi);
  }
  [[gnu::always_inline]] void use_zp_address(SourceList base, SourceList index, uint8_t address) const {
    if (!zp_remembered_now(zp_memos, base, index, address, *generation))
      rules->use_zp_address_full(base, index, address);
  }
  // AND, ORA and EOR of an A that can't be a page of the range give a result with no
  // sources: the common case, checked here.
  [[gnu::always_inline]] SourceList page_bits_list(bool keep, uint8_t a, SourceList a_sources, uint8_t value) const {
    if (static_cast<uint8_t>(a - first_page) > page_span) return nullptr;
    return rules->page_bits_list(keep, a, a_sources, value);
  }
  // Most comparisons are of values that can't be pages of the range (or the page after
  // it); those teach nothing.
  [[gnu::always_inline]] void note_comparison(uint8_t value1, SourceList list1, uint8_t value2,
                                              SourceList list2) const {
    if (static_cast<uint8_t>(value1 - first_page) <= page_span + 1 &&
        static_cast<uint8_t>(value2 - first_page) <= page_span + 1)
      rules->note_comparison(value1, list1, value2, list2);
  }
};

// Loads like emu::machine_load, and gives program byte j the one-node list of offset
// j + 2 (nothing where that byte is already static).
void load_tracked(Analysis& analysis, emu::Machine& machine, const uint8_t* bytes, uint16_t address,
                  uint16_t nbytes);

// A tracked run from `regs`: the same handlers as emu::run_plain (`io` as there), with
// the rules applied to every use of a value.
emu::RunResult run_tracked(Analysis& analysis, emu::Machine& machine, emu::Registers& regs,
                           int budget, bool undocumented, bool io = false);

// The two bytes at `vector` read as an address, the way an interrupt reads its vector:
// flagged as read, and used as an address like the pointer of JMP ($xxxx). Returns it.
uint16_t read_vector_tracked(Analysis& analysis, emu::Machine& machine, uint16_t vector);

}  // namespace tracking
