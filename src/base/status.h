// The exit-status scheme: a low code (bits 0-3) names the reason of a stop, and bits
// above it are gathered while a relocation runs.
#pragma once

#include <array>
#include <cstddef>

#include "tunemover/status.h"

namespace base {

using tunemover::Status;
constexpr int code_of(Status status) { return static_cast<int>(status); }

constexpr int EXIT_BAD_HEADER = code_of(Status::bad_header);
constexpr int EXIT_RSID_VIOLATION = code_of(Status::rsid_violation);
constexpr int EXIT_MUS = code_of(Status::mus);
constexpr int EXIT_BASIC = code_of(Status::basic);
constexpr int EXIT_PSID_SPECIFIC = code_of(Status::psid_specific);
constexpr int EXIT_BAD_OPTION = code_of(Status::bad_option);
constexpr int EXIT_FILE = code_of(Status::file);
constexpr int EXIT_NO_SOLUTION = code_of(Status::no_solution);
constexpr int EXIT_ZP_FULL = code_of(Status::zp_full);
constexpr int EXIT_VERIFY = code_of(Status::verify);
constexpr int EXIT_NO_PLAY = code_of(Status::no_play);
constexpr int EXIT_RANGE = code_of(Status::range);
constexpr int EXIT_CYCLES = code_of(Status::cycles);
constexpr int EXIT_INTERNAL = code_of(Status::internal);  // an internal error: the load address's high byte would have to stay, or a broken assertion
constexpr int EXIT_MEMORY = code_of(Status::memory);      // the analysis passed its memory ceiling, or the system refused memory

constexpr int EXIT_INCOMPLETE = code_of(Status::incomplete);
constexpr int EXIT_OOB_WRITES = code_of(Status::oob_writes);
constexpr int EXIT_MISMATCHES = code_of(Status::mismatches);
constexpr int EXIT_FORCED = code_of(Status::forced);  // -f wrote the output of a failed verification
constexpr int EXIT_CANCELLED = code_of(Status::cancelled);  // the library caller's stop token

// Short names for summaries, by low code and by bit (EXIT_INCOMPLETE first), from the
// public table.
constexpr std::array<const char*, 16> LOW_CODE_NAMES = [] {
  std::array<const char*, 16> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = tunemover::STATUS_TABLE[i].name;
  return names;
}();
constexpr std::size_t BIT_COUNT = tunemover::STATUS_TABLE.size() - tunemover::LOW_CODES;
constexpr std::array<int, BIT_COUNT> STATUS_BITS = [] {
  std::array<int, BIT_COUNT> bits{};
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = code_of(tunemover::STATUS_TABLE[tunemover::LOW_CODES + i].status);
  return bits;
}();
constexpr std::array<const char*, BIT_COUNT> STATUS_BIT_NAMES = [] {
  std::array<const char*, BIT_COUNT> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = tunemover::STATUS_TABLE[tunemover::LOW_CODES + i].name;
  return names;
}();

}  // namespace base
