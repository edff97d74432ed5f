// The exit status of a relocation: a low code (bits 0-3, `status & 15`) naming why it
// stopped, OR-ed with bits that record what was noticed on the way. The command line's
// exit status and Result::status are the same number.
#pragma once

#include <array>
#include <string>

#include "tunemover/version.h"

namespace tunemover {

enum class Status : int {
  ok = 0,
  bad_header = 1,
  rsid_violation = 2,
  mus = 3,
  basic = 4,
  psid_specific = 5,
  bad_option = 6,
  file = 7,
  no_solution = 8,
  zp_full = 9,
  verify = 10,
  no_play = 11,
  range = 12,
  cycles = 13,
  internal = 14,
  memory = 15,
  // Bits.
  incomplete = 16,
  oob_writes = 32,
  mismatches = 64,
  forced = 128,
  cancelled = 256,  // the caller's stop token ended the relocation (never a process's exit status)
};

constexpr int LOW_CODE_MASK = 15;

struct StatusEntry {
  Status status;
  const char* name;     // as the batch summary prints it
  const char* meaning;  // the first words of the README's table row
};

// Every low code (0 to 15, in order), then every bit (in order).
inline constexpr std::array<StatusEntry, 21> STATUS_TABLE = {{
    {Status::ok, "OK", "Relocation successful"},
    {Status::bad_header, "BAD_HEADER", "Bad SID file header"},
    {Status::rsid_violation, "RSID_VIOLATION", "RSID standard violation"},
    {Status::mus, "MUS", "MUS format not supported"},
    {Status::basic, "BASIC", "BASIC tunes not supported"},
    {Status::psid_specific, "PSID_SPECIFIC", "PSID tunes not supported"},
    {Status::bad_option, "BAD_OPTION", "Invalid option value"},
    {Status::file, "FILE", "File error"},
    {Status::no_solution, "NO_SOLUTION", "No solution found"},
    {Status::zp_full, "ZP_FULL", "The zero-page addresses don't fit into the -z range"},
    {Status::verify, "VERIFY", "Verification failed"},
    {Status::no_play, "NO_PLAY", "The tune gives no play address"},
    {Status::range, "RANGE", "Bad relocation range"},
    {Status::cycles, "CYCLES", "Cycle budget exhausted"},
    {Status::internal, "INTERNAL", "Internal error"},
    {Status::memory, "MEMORY", "Out of memory"},
    {Status::incomplete, "INCOMPLETE", "The analysis of some subtune stopped early"},
    {Status::oob_writes, "OOB_WRITES", "The tune wrote to memory outside its data"},
    {Status::mismatches, "MISMATCHES", "Verification counted mismatching pitches or pulse widths"},
    {Status::forced, "FORCED", "With -f: verification failed"},
    {Status::cancelled, "CANCELLED", "The relocation was cancelled"},
}};
inline constexpr std::size_t LOW_CODES = 16;  // the first entries of STATUS_TABLE

// "NO_SOLUTION (OOB_WRITES): No solution found; the tune wrote to memory outside its
// data": the low code's name and the bits' names, then their meanings.
TUNEMOVER_API std::string describe(int status);
inline std::string describe(Status status) { return describe(static_cast<int>(status)); }

// The name of the low code of `status` ("OK", "NO_SOLUTION", ...).
TUNEMOVER_API const char* low_code_name(int status);

}  // namespace tunemover
