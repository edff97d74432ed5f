// The player check: every subtune of the input and of the relocated file played side by
// side in a cycle-exact C64 (libsidplayfp, in the render helper), their 16-bit samples
// compared exactly. The flat verification machine has no ROM, no I/O and only the RAM
// pattern and loader pointers of player_memory.h; this one starts as a C64 does, so
// reads of the memory the flat one leaves at 0, bank setups that follow the load address
// and writes that land under ROM show up here.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "emulator/machine.h"
#include "relocation/plan.h"
#include "relocation/sidfile.h"

namespace relocation {

struct Session;
struct Verification;

// False in a build without the C64 player: the check is then never run.
bool player_check_available();

// How the player renders. Both versions always get the same one.
struct PlayerEngine {
  bool exact;     // reSIDfp at 44.1 kHz, the command-line player's own render; else
                  // reSID with fast sampling and no filter at 8 kHz, four times cheaper
  unsigned rate;  // samples per second
};
// The check's default. It does not hear the filter, whose registers the flat
// verification compares frame by frame.
constexpr PlayerEngine FAST_ENGINE{false, 8000};
constexpr PlayerEngine EXACT_ENGINE{true, 44100};

enum class PlayerVerdict {
  identical,
  different,         // from sample `first_difference` on
  silent,            // the original plays nothing but silence
  nondeterministic,  // two renders of the original differ
  unplayable,        // the player refuses the original (`error` says why)
  refused,           // the player plays the original but refuses the relocated file
  unavailable,       // no render could be made (`error` says why)
};

struct PlayerOutcome {
  PlayerVerdict verdict;
  long first_difference;  // sample index, for `different`
  std::string error;      // for `unplayable`, `refused` and `unavailable`
};

// Plays subtune `song` (0-based) of both SID files for `seconds` each, from a power-on
// without delay, and compares. Safe to call on several threads.
PlayerOutcome compare_in_player(std::span<const uint8_t> original, std::span<const uint8_t> relocated,
                                int song, int seconds, const PlayerEngine& engine = FAST_ENGINE);

// The check of one session, started with the run: the original's renders depend only
// on the input, so they begin at once on the session's check threads and overlap the
// analysis; the relocated file's follow when run_player_check hands it over.
class PlayerCheck;
// Starts the check (once per session); does nothing with the check off or without the
// player.
void start_player_check(Session& session, const Tune& tune);

// The check of every subtune, after the flat verification: the relocated file gets the
// header the output will have. A subtune whose flat verification saw mismatching pitches
// or pulse widths is checked up to its first mismatch plus 2 s, whatever the length
// asked. Prints one line per subtune, each as soon as it and those before it are done.
// A difference stops the relocation with "Verification failed" (exit_status | 10), or with
// -f marks the verification failed. Does nothing with 0 seconds or without the player.
// `relocated` is the rewritten image, `machine_b` the relocated tune's after the
// verification (its maps give the free region).
void run_player_check(Session& session, const Tune& tune, const Plan& plan, const Image& relocated,
                      const emu::Machine& machine_b, Verification& verification);

}  // namespace relocation
