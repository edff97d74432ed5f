// Small 6502 programs for the emulator tests: loaded the way the pipeline loads a tune
// (so with tracking on, program byte j carries offset j + 2), then run from chosen
// registers.
#pragma once

#include <cstdint>
#include <vector>

#include "emulator/machine.h"

namespace testsupport {

inline void load_program(emu::Machine& machine, uint16_t address, const std::vector<uint8_t>& bytes) {
  emu::machine_load(machine, bytes.data(), address, static_cast<uint16_t>(bytes.size()));
}

// Registers as machine_run starts them, at `pc`.
inline emu::Registers start_at(uint16_t pc) {
  return emu::Registers{.pc = pc, .a = 0, .x = 0, .y = 0, .s = 0xff, .p = 0};
}

}  // namespace testsupport
