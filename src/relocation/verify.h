// Verification: the input tune on machine A and the rewritten tune on machine B, played
// side by side, with their SID registers compared after init and after every play call.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "base/report.h"
#include "base/settings.h"
#include "emulator/machine.h"
#include "relocation/invoke.h"
#include "relocation/plan.h"
#include "relocation/sidfile.h"

namespace relocation {

struct Session;

// No mismatching pitch or pulse width in a subtune.
constexpr int NO_MISMATCH = INT_MAX;

struct VerifyCounts {
  // Wide enough for every frame --frames allows.
  int64_t bad_pitches;
  int64_t bad_pulses;
  int64_t voice_samples;  // three per SID and compared state
  // Per subtune, the first frame (-1: after init) with a mismatching pitch, and with a
  // mismatching pulse width, or NO_MISMATCH; the player check listens up to there and on.
  std::vector<int> first_pitch = {};
  std::vector<int> first_pulse = {};
};

// The verification stage's value: the counts, and whether a failure was let through
// by -f (here or in the player check after it).
struct Verification {
  VerifyCounts counts;
  bool failed = false;
};

// One verification's two machines and what it reads: the run's own, or a thread's
// with a report of its own. The tune, the relocated image and the plan are the run's,
// shared by reference.
struct Verifier {
  Calls calls;
  const Tune& tune;
  const Image& relocated;
  const Plan& plan;
  emu::Machine& a;  // the input tune
  emu::Machine& b;  // the relocated one
  bool failed = false;
  int64_t wrong_sid_states = 0;  // the "Wrong SID state! " reports of the subtune being verified
};

// Compares $d400-$d41c of machine A and machine B, and the same registers of every
// other SID the header declares. `time` is -1 after the init routine,
// else the 0-based play call. Frequency and pulse differences count once per voice;
// any other difference is reported (the first ten per subtune) and, without -f, stops
// the relocation (exit_status | 10); with -f it marks the verification failed.
void compare_sid_state(Verifier& verifier, int time, int64_t& bad_pitches, int64_t& bad_pulses);

// Percentage of `count` in `samples`, rounded half away from zero.
int mismatch_percentage(int64_t count, int64_t samples);

// Plays every subtune of the input on `a` and of `relocated` on `b` (their maps then
// hold what every subtune touched) and returns the counts.
Verification verify_subtunes(Session& session, const Tune& tune, const Plan& plan, const Image& relocated,
                             emu::Machine& a, emu::Machine& b);

// The two versions were found to play differently: stops the relocation with
// "Verification failed" unless -f is given, which lets it go on to the forced verdict
// and marks `failed`.
void fail_verification(const base::Settings& settings, base::Reporter& report, bool& failed);

// Seconds from the start of a subtune to the end of frame `frame` (-1: the init).
double frame_end_seconds(const SidInfo& info, int frame);

// The statistics lines (with the time of the first mismatch); sets bit 64 on mismatches and, without -f, stops on too many bad
// pitches or, with -s, on any bad pulse width.
void report_statistics(const base::Settings& settings, base::Reporter& report, const SidInfo& info,
                       const VerifyCounts& counts);

// The verdict line. A failure that -f let through (here or in a later check that marked
// the verification failed) sets bit 128 and ends in the forced verdict.
void print_verdict(const base::Settings& settings, base::Reporter& report, const Verification& verification);

// Both of the above, for callers with no check between them.
void report_verdict(const base::Settings& settings, base::Reporter& report, const SidInfo& info,
                    const Verification& verification);

}  // namespace relocation
