// The player check: every subtune of the input and of the relocated file played side by
// side in a cycle-exact C64 (libsidplayfp), one subtune per thread, their 16-bit samples
// compared. The flat verification machine has no ROM, no I/O and all memory zero; this
// one starts as a C64 does, so reads of memory the tune never wrote, bank setups that
// follow the load address and writes that land under ROM show up here.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace relocation {

struct Session;

// False in a build without the C64 player: the check is then never run.
bool player_check_available();

// How the player renders. Both versions always get the same one.
struct PlayerEngine {
  bool resid_fp;       // reSIDfp, else reSID
  unsigned rate;       // samples per second
  bool fast_sampling;  // reSID only: no interpolation between cycles
};
// The check's choice: reSIDfp at 44.1 kHz, what the command-line player renders by
// default, so it hears what that player's render holds. A lower rate saves under 10%
// (the chip is clocked every cycle whatever the rate). reSID with fast sampling costs a
// third, but its chips in one process are not independent: of three checks of one pair
// in a row, the second finds the original not playing the same twice.
constexpr PlayerEngine CHECK_ENGINE{true, 44100, false};

enum class PlayerVerdict {
  identical,
  different,         // from sample `first_difference` on
  silent,            // the original plays nothing but silence
  nondeterministic,  // two renders of the original differ
  unplayable,        // the player refuses the original (`error` says why)
  refused,           // the player plays the original but refuses the relocated file
};

struct PlayerOutcome {
  PlayerVerdict verdict;
  long first_difference;  // sample index, for `different`
  std::string error;      // for `unplayable` and `refused`
};

// Plays subtune `song` (0-based) of both SID files for `seconds` each, from a power-on
// without delay. Never more than `seconds` of samples are made, however the tune
// behaves, and only a few hundred kB are held at a time. Safe to call on several
// threads; `parallel` gives each of the two renders a thread of its own. Throws
// std::bad_alloc when memory runs out; any other failure is an `unplayable` verdict.
PlayerOutcome compare_in_player(std::span<const uint8_t> original, std::span<const uint8_t> relocated,
                                int song, int seconds,
                                const PlayerEngine& engine = CHECK_ENGINE, bool parallel = false);

// The SID emulation of the player fills large tables, shared by all its chips, when the
// first chip of the process is made (some 0.5 s). Started before the analysis, on a
// thread of the session's own, that time is spent while the analysis runs. Does nothing
// without the player or with the check off.
void start_player_warmup(Session& session);

// The check of every subtune, after the flat verification: the relocated file gets the
// header the output will have. Prints one line per subtune in subtune order. A
// difference stops the relocation with "Verification failed" (exit_status | 10), or with
// -f marks the verification failed. Does nothing with 0 seconds or without the player.
void run_player_check(Session& session);

}  // namespace relocation
