// The checks of a relocation's options, the same for the command line and for a library
// caller: a value the command line refuses is refused when given to the library too,
// with the same message, before anything is analysed.
#pragma once

#include <optional>
#include <string>

#include "tunemover/tunemover.h"

namespace relocation {

// The messages, after "Fatal Error: ", for a value out of range or not a number at all.
constexpr char PAGE_MESSAGE[] = "Invalid page number (should be a hexadecimal number in the range 00-ff)";
constexpr char ZP_RANGE_MESSAGE[] =
    "Invalid zero-page address range (should be two hexadecimal numbers in the range 02-ff)";
constexpr char RELOC_RANGE_MESSAGE[] =
    "Invalid relocation range (should be two hexadecimal numbers in the range 01-ff)";
constexpr char TOLERANCE_MESSAGE[] = "Invalid tolerance percentage (should be an integer in the range 0-100)";
constexpr char FRAMES_MESSAGE[] = "Invalid number of calls to the playroutine.";
constexpr char NMI_CALLS_MESSAGE[] = "Invalid number of calls to the NMI routine.";
constexpr char INIT_CYCLES_MESSAGE[] = "Invalid cycle limit for the init routine.";
constexpr char PLAY_CYCLES_MESSAGE[] = "Invalid cycle limit for the playroutine.";
constexpr char NMI_CYCLES_MESSAGE[] = "Invalid cycle limit for the NMI routine.";
constexpr char PLAYER_CHECK_MESSAGE[] =
    "Invalid player check length (should be a number of seconds in the range 0-3600)";
// Longer checks are allowed but pointless: a tune that differs shows it in minutes.
constexpr int PLAYER_CHECK_MAX = 3600;

// The message of the first option out of range, in the order the usage text lists them;
// nothing when all are good. A relocation refused here ends with EXIT_BAD_OPTION.
std::optional<std::string> validate(const tunemover::Options& options);

}  // namespace relocation
