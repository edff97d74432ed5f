// Small 6502 programs for the emulator tests: a machine of their own on the heap, the
// program loaded the way the pipeline loads a tune, and the registers a routine call
// starts from.
#pragma once

#include <cstdint>
#include <vector>

#include "base/zeroed.h"
#include "emulator/machine.h"

namespace testsupport {

// Every cell, list and map flag zero; a Machine is too big for the stack.
inline base::Zeroed<emu::Machine> fresh_machine() { return base::make_zeroed<emu::Machine>(); }

// A plain load: no lists.
inline void load_program(emu::Machine& machine, uint16_t address, const std::vector<uint8_t>& bytes) {
  emu::machine_load(machine, bytes.data(), address, static_cast<uint16_t>(bytes.size()));
}

// The registers of a routine call at `pc` with A = 0.
inline emu::Registers start_at(uint16_t pc) { return emu::call_registers(pc, 0); }

}  // namespace testsupport
