// What every cell and register carries beside its byte: the list of program bytes the
// value was summed from. The emulator only moves these lists about (loads, stores,
// transfers, the stack); what a list means, and every list operation, belongs to the
// provenance policy a run is instantiated with.
#pragma once

#include <cstdint>

namespace emu {

struct Machine;

// One element of an immutable, tail-sharing list of program-byte offsets.
struct SourceNode {
  const SourceNode* rest;
  uint16_t offset;
  mutable uint8_t mark;  // reachability mark of the arena reclaim
  // Flags the provenance policy has found on every member of the list that starts here;
  // it sets them only once they can no longer go away.
  mutable uint8_t known;
};

// The empty list is nullptr.
using SourceList = const SourceNode*;

// The policy of the plain runs: no lists, so every operation is empty and the
// handlers compile to the processor alone.
struct NoProvenance {
  static constexpr bool tracking = false;
  static SourceList program_counter_page(uint16_t) { return nullptr; }
  static void mark_static(SourceList) {}
  static void mark_cell(Machine&, uint16_t) {}
  static void use_operand_address(Machine&, uint16_t, uint16_t, SourceList) {}
  static SourceList merge(SourceList, SourceList) { return nullptr; }
  static SourceList page_bits_list(bool, uint8_t, SourceList, uint8_t) { return nullptr; }
  static void use_address(uint16_t, SourceList, SourceList, SourceList) {}
  static void use_zp_address(SourceList, SourceList, uint8_t) {}
  static void note_comparison(uint8_t, SourceList, uint8_t, SourceList) {}
};

}  // namespace emu
