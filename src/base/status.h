// The exit-status scheme: a low code (bits 0-3) names the reason of a stop, and bits
// above it are gathered while a relocation runs.
#pragma once

#include <array>

namespace base {

constexpr int EXIT_BAD_HEADER = 1;
constexpr int EXIT_RSID_VIOLATION = 2;
constexpr int EXIT_MUS = 3;
constexpr int EXIT_BASIC = 4;
constexpr int EXIT_PSID_SPECIFIC = 5;
constexpr int EXIT_BAD_OPTION = 6;
constexpr int EXIT_FILE = 7;
constexpr int EXIT_NO_SOLUTION = 8;
constexpr int EXIT_ZP_FULL = 9;
constexpr int EXIT_VERIFY = 10;
constexpr int EXIT_NO_PLAY = 11;
constexpr int EXIT_RANGE = 12;
constexpr int EXIT_CYCLES = 13;
constexpr int EXIT_INTERNAL = 14;  // an internal error: the load address's high byte would have to stay, or a broken assertion
constexpr int EXIT_MEMORY = 15;    // the analysis passed its memory ceiling

constexpr int EXIT_INCOMPLETE = 16;
constexpr int EXIT_OOB_WRITES = 32;
constexpr int EXIT_MISMATCHES = 64;
constexpr int EXIT_FORCED = 128;  // -f wrote the output of a failed verification

// Short names for summaries, by low code and by bit (EXIT_INCOMPLETE first).
constexpr std::array<const char*, 16> LOW_CODE_NAMES = {
    "OK",         "BAD_HEADER", "RSID_VIOLATION", "MUS",     "BASIC",  "PSID_SPECIFIC",
    "BAD_OPTION", "FILE",       "NO_SOLUTION",    "ZP_FULL", "VERIFY", "NO_PLAY",
    "RANGE",      "CYCLES",     "INTERNAL",       "MEMORY"};
constexpr std::array<int, 4> STATUS_BITS = {EXIT_INCOMPLETE, EXIT_OOB_WRITES, EXIT_MISMATCHES, EXIT_FORCED};
constexpr std::array<const char*, 4> STATUS_BIT_NAMES = {"INCOMPLETE", "OOB_WRITES", "MISMATCHES", "FORCED"};

}  // namespace base
