// Verification against the input tune. Only the SID registers are compared, and only
// as the last values written there; a voice counts once per state however many of its
// frequency or pulse bytes differ. Subtunes are independent of each other (every one
// starts from freshly loaded machines), so different subtunes are verified side by side
// on threads, each with machines and a report of its own and the run's tune and images
// by reference, and their reports are printed in subtune order as if they had run one
// after the other.
#include "relocation/verify.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/status.h"
#include "base/threads.h"
#include "base/zeroed.h"
#include "relocation/interrupts.h"
#include "relocation/invoke.h"
#include "relocation/session.h"

namespace relocation {

using base::EXIT_MISMATCHES;
using base::EXIT_VERIFY;

namespace {

constexpr int SID_COMPARED = 29;     // $d400-$d41c, and as many at every other SID
constexpr int VOICE_REGISTERS = 21;  // three voices of seven registers

// A forced run goes on after a wrong register, so it shows only the first few per subtune:
// a tune that differs everywhere would otherwise print a line per register and frame.
constexpr int WRONG_STATES_SHOWN = 10;

// How often the verification of a subtune tells the caller how far it is, and looks at
// the stop token.
constexpr int PROGRESS_FRAMES = 4096;

void report_wrong_register(Verifier& verifier, int time, int address, uint8_t expected, uint8_t actual) {
  base::Reporter& report = verifier.calls.report;
  verifier.failed = true;
  if (++verifier.wrong_sid_states > WRONG_STATES_SHOWN) return;
  report.as(base::Tag{.kind = base::Kind::error, .code = "wrong_sid_state", .address = address, .frame = time})
      .print("Wrong SID state! ");
  if (time < 0)
    report.print("After the init routine, ");
  else
    report.print("At time %d, ", time);
  // The full address, which for the first SID reads $d4 and the register number.
  report.print("$%04x should be $%02x, but the relocated code has written $%02x.\n", address, expected,
               actual);
  if (!verifier.calls.settings.force) report.stop(report.exit_status | EXIT_VERIFY);
}

// One SID's registers at `base` on both machines; its voices count into the marks.
// Out of the line of the usual frame, in which nothing differs.
[[gnu::noinline]] void count_differences(Verifier& verifier, int time, uint16_t base, const uint8_t* old_sid,
                                         const uint8_t* new_sid, int64_t& bad_pitches, int64_t& bad_pulses) {
  std::array<bool, 3> pitch{};
  std::array<bool, 3> pulse{};
  for (int r = 0; r < SID_COMPARED; ++r) {
    const uint8_t expected = old_sid[r];
    const uint8_t actual = new_sid[r];
    if (expected == actual) continue;
    const int role = r % 7;
    if (r < VOICE_REGISTERS && role <= 1)
      pitch[static_cast<size_t>(r / 7)] = true;
    else if (r < VOICE_REGISTERS && role <= 3)
      pulse[static_cast<size_t>(r / 7)] = true;
    else
      report_wrong_register(verifier, time, base + r, expected, actual);
  }
  for (size_t v = 0; v < 3; ++v) {
    bad_pitches += pitch[v];
    bad_pulses += pulse[v];
  }
}

[[gnu::always_inline]] inline void compare_sids(Verifier& verifier, int time, int64_t& bad_pitches,
                                               int64_t& bad_pulses) {
  const SidInfo& sid_info = verifier.tune.info;
  for (int i = 0; i < sid_info.sid_count; ++i) {
    const uint16_t base = sid_info.sid_addresses[static_cast<size_t>(i)];
    const uint8_t* const old_sid = verifier.a.contents.data() + base;
    const uint8_t* const new_sid = verifier.b.contents.data() + base;
    if (std::memcmp(old_sid, new_sid, SID_COMPARED) != 0)
      count_differences(verifier, time, base, old_sid, new_sid, bad_pitches, bad_pulses);
  }
}

// Plays one subtune on both machines, comparing after init and after every frame.
void play_subtune(Verifier& verifier, int subtune, VerifyCounts& counts) {
  const SidInfo& sid_info = verifier.tune.info;
  Calls& calls = verifier.calls;
  base::Reporter& report = calls.report;
  const base::Settings& settings = calls.settings;
  const uint16_t delta = verifier.plan.delta;
  emu::Machine& a = verifier.a;
  emu::Machine& b = verifier.b;
  report.as(base::Kind::info, "verifying").print("Verifying relocated subtune %d\n", subtune + 1);
  load_plain(a, *verifier.tune.image, sid_info, sid_info.load_address);
  load_plain(b, verifier.relocated, sid_info, static_cast<uint16_t>(sid_info.load_address + delta));
  const emu::RunResult old_init = call_init(calls, a, sid_info.init_address, subtune);
  const emu::RunResult new_init = call_init(calls, b, verifier.plan.move()(sid_info.init_address), subtune);
  // An init routine that returns in the input tune but breaks in the relocated one (or
  // the other way round, or ends in a main loop in one of them only) has gone wrong even
  // if the SID registers happen to agree.
  const bool old_main = a.main_level.active;
  if (old_main != b.main_level.active)
    report.as(base::Kind::error, "main_loop_mismatch").print("%s version: init ends in a main loop; the %s version's init returns.\n", old_main ? "Old" : "New",
                 old_main ? "new" : "old");
  if (new_init != old_init || old_main != b.main_level.active) fail_verification(settings, report, verifier.failed);
  counts.voice_samples += 3 * sid_info.sid_count;
  int& first_pitch = counts.first_pitch[static_cast<size_t>(subtune)];
  int& first_pulse = counts.first_pulse[static_cast<size_t>(subtune)];
  const auto compare_frame = [&](int time) {
    const int pitches = counts.bad_pitches;
    const int pulses = counts.bad_pulses;
    compare_sids(verifier, time, counts.bad_pitches, counts.bad_pulses);
    if (first_pitch == NO_MISMATCH && counts.bad_pitches != pitches) first_pitch = time;
    if (first_pulse == NO_MISMATCH && counts.bad_pulses != pulses) first_pulse = time;
  };
  compare_frame(-1);
  const uint16_t new_play = verifier.plan.move()(sid_info.play_address);
  for (int m = 0; m < settings.frames; ++m) {
    if (m % PROGRESS_FRAMES == 0 && m != 0) {
      check_cancelled(settings, report);
      report_progress(settings, {tunemover::Progress::Step::frames_verified, subtune + 1, sid_info.songs, m,
                                 settings.frames});
    }
    if (call_play(calls, a, sid_info.play_address, m, "Old version: ") != emu::RunResult::returned) return;
    if (call_play(calls, b, new_play, m, "New version: ") != emu::RunResult::returned) {
      fail_verification(settings, report, verifier.failed);
      return;
    }
    counts.voice_samples += 3 * sid_info.sid_count;
    compare_frame(m);
  }
}

void verify_subtune(Verifier& verifier, int subtune, VerifyCounts& counts) {
  base::Reporter& report = verifier.calls.report;
  const base::Settings& settings = verifier.calls.settings;
  const base::SubtuneScope scope(report, subtune + 1);
  verifier.wrong_sid_states = 0;
  check_cancelled(settings, report);
  play_subtune(verifier, subtune, counts);
  report_progress(settings, {tunemover::Progress::Step::frames_verified, subtune + 1, verifier.tune.info.songs,
                             settings.frames, settings.frames});
  if (verifier.wrong_sid_states > WRONG_STATES_SHOWN)
    report.as(base::Kind::error, "wrong_sid_state_more")
        .print("Wrong SID state! %lld more differences in subtune %d not shown.\n",
               static_cast<long long>(verifier.wrong_sid_states - WRONG_STATES_SHOWN), subtune + 1);
}

// What one subtune's verification on a thread leaves for the report.
struct SubtuneOutcome {
  std::vector<base::Diagnostic> records;
  VerifyCounts counts{0, 0, 0};
  bool failed = false;
  int exit_status = 0;
  std::exception_ptr stop;  // a stop or an internal error, raised again in subtune order
};

// What one verification thread has of its own: a kept report (starting from the run's
// status bits), the remedies its runs note, and two machines. The rest it reads from the
// run by reference.
struct Worker {
  base::Reporter report;
  Remedies remedies;
  base::Zeroed<emu::Machine> a = base::make_zeroed<emu::Machine>();
  base::Zeroed<emu::Machine> b = base::make_zeroed<emu::Machine>();
};

// The maps of a machine after all subtunes are the union of what each subtune touched.
void merge_maps(emu::Machine& into, const emu::Machine& from) {
  for (std::size_t i = 0; i < into.read_map.size(); ++i) {
    into.read_map[i] |= from.read_map[i];
    into.written_map[i] |= from.written_map[i];
  }
}

Verification verify_on_threads(Session& session, const Tune& tune, const Plan& plan, const Image& relocated,
                               emu::Machine& a, emu::Machine& b, int threads) {
  const int songs = tune.info.songs;
  std::vector<SubtuneOutcome> outcomes(static_cast<std::size_t>(songs));
  std::vector<std::unique_ptr<Worker>> workers;
  // Fewer workers when memory for more of them is short; the last one is needed.
  for (int t = 0; t < threads; ++t) {
    try {
      workers.push_back(std::make_unique<Worker>());
      workers.back()->report.exit_status = session.report.exit_status;
    } catch (const std::bad_alloc&) {
      if (workers.empty()) throw;
      break;
    }
  }
  std::atomic<int> next{0};
  // A subtune past one that stopped the relocation would never have run.
  std::atomic<int> first_stop{songs};
  const base::Settings& settings = session.settings;
  const auto work = [&](Worker& worker) {
    Verifier verifier{Calls{settings, worker.report, worker.remedies, tune.info}, tune, relocated, plan,
                      *worker.a, *worker.b};
    for (int i = next++; i < songs && i < first_stop.load(); i = next++) {
      SubtuneOutcome& outcome = outcomes[static_cast<std::size_t>(i)];
      outcome.counts.first_pitch.assign(static_cast<size_t>(songs), NO_MISMATCH);
      outcome.counts.first_pulse.assign(static_cast<size_t>(songs), NO_MISMATCH);
      verifier.failed = false;
      try {
        verify_subtune(verifier, i, outcome.counts);
      } catch (...) {
        outcome.stop = std::current_exception();
        for (int seen = first_stop.load(); i < seen && !first_stop.compare_exchange_weak(seen, i);) {
        }
      }
      outcome.failed = verifier.failed;
      outcome.exit_status = worker.report.exit_status;
      outcome.records = worker.report.take_records();
    }
  };
  {
    // A worker whose thread can't be started leaves its subtunes to the others.
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < workers.size(); ++t)
      if (!base::start_thread(pool, work, std::ref(*workers[t]))) break;
    work(*workers[0]);
  }
  Verification verification;
  VerifyCounts& counts = verification.counts;
  counts = VerifyCounts{0, 0, 0};
  counts.first_pitch.assign(static_cast<size_t>(songs), NO_MISMATCH);
  counts.first_pulse.assign(static_cast<size_t>(songs), NO_MISMATCH);
  for (int i = 0; i < songs; ++i) {
    SubtuneOutcome& outcome = outcomes[static_cast<std::size_t>(i)];
    session.report.put_records(std::move(outcome.records));
    session.report.exit_status |= outcome.exit_status;
    if (outcome.stop) std::rethrow_exception(outcome.stop);
    counts.bad_pitches += outcome.counts.bad_pitches;
    counts.bad_pulses += outcome.counts.bad_pulses;
    counts.voice_samples += outcome.counts.voice_samples;
    counts.first_pitch[static_cast<size_t>(i)] = outcome.counts.first_pitch[static_cast<size_t>(i)];
    counts.first_pulse[static_cast<size_t>(i)] = outcome.counts.first_pulse[static_cast<size_t>(i)];
    verification.failed = verification.failed || outcome.failed;
  }
  for (const auto& worker : workers) {
    merge_maps(a, *worker->a);
    merge_maps(b, *worker->b);
  }
  return verification;
}

}  // namespace

void fail_verification(const base::Settings& settings, base::Reporter& report, bool& failed) {
  if (!settings.force) report.fatal(report.exit_status | EXIT_VERIFY, "verification_failed", "Verification failed");
  failed = true;
}

void compare_sid_state(Verifier& verifier, int time, int64_t& bad_pitches, int64_t& bad_pulses) {
  compare_sids(verifier, time, bad_pitches, bad_pulses);
}

double frame_end_seconds(const SidInfo& info, int frame) {
  const double clock = info.ntsc ? 1022727.0 : 985248.0;
  return (frame + 1) * static_cast<double>(frame_cycles(info)) / clock;
}

int mismatch_percentage(int64_t count, int64_t samples) {
  return static_cast<int>(std::lround(100.0 * static_cast<double>(count) / static_cast<double>(samples)));
}

Verification verify_subtunes(Session& session, const Tune& tune, const Plan& plan, const Image& relocated,
                             emu::Machine& a, emu::Machine& b) {
  const int songs = tune.info.songs;
  const int threads = std::min(session.settings.threads, songs);
  Verification verification{VerifyCounts{0, 0, 0}};
  if (threads > 1) {
    verification = verify_on_threads(session, tune, plan, relocated, a, b, threads);
  } else {
    VerifyCounts& counts = verification.counts;
    counts.first_pitch.assign(static_cast<size_t>(songs), NO_MISMATCH);
    counts.first_pulse.assign(static_cast<size_t>(songs), NO_MISMATCH);
    Verifier verifier{Calls{session.settings, session.report, session.remedies, tune.info}, tune, relocated, plan,
                      a, b};
    for (int i = 0; i < songs; ++i) verify_subtune(verifier, i, counts);
    verification.failed = verifier.failed;
  }
  if (songs == 0) verification.counts.voice_samples = 1;
  return verification;
}

namespace {

bool too_many_pitches(const base::Settings& settings, const VerifyCounts& counts) {
  return counts.bad_pitches != 0 &&
         (settings.tolerance == 0 ||
          mismatch_percentage(counts.bad_pitches, counts.voice_samples) > settings.tolerance);
}

bool strict_pulses(const base::Settings& settings, const VerifyCounts& counts) {
  return counts.bad_pulses != 0 && settings.strict;
}

}  // namespace

void report_statistics(const base::Settings& settings, base::Reporter& report, const SidInfo& info,
                       const VerifyCounts& counts) {
  const int pitch_percent = mismatch_percentage(counts.bad_pitches, counts.voice_samples);
  const int pulse_percent = mismatch_percentage(counts.bad_pulses, counts.voice_samples);
  // With mismatches, the time of the earliest in any subtune.
  const auto print_first = [&](int64_t count, const std::vector<int>& firsts) {
    const auto first = std::min_element(firsts.begin(), firsts.end());
    if (count != 0 && first != firsts.end() && *first != NO_MISMATCH)
      report.print(" (first at %.2f s)", frame_end_seconds(info, *first));
    report.put('\n');
  };
  report.as(base::Kind::info, "bad_pitches")
      .print("Bad pitches:               %lld, %d%%", static_cast<long long>(counts.bad_pitches), pitch_percent);
  print_first(counts.bad_pitches, counts.first_pitch);
  report.as(base::Kind::info, "bad_pulse_widths")
      .print("Bad pulse widths:          %lld, %d%%", static_cast<long long>(counts.bad_pulses), pulse_percent);
  print_first(counts.bad_pulses, counts.first_pulse);
  if (counts.bad_pitches != 0 || counts.bad_pulses != 0) report.exit_status |= EXIT_MISMATCHES;
  if (!settings.force) {
    if (too_many_pitches(settings, counts))
      report.fatal(report.exit_status | EXIT_VERIFY, "too_many_pitches", "Relocation failed; too many mismatching pitches.\n");
    if (strict_pulses(settings, counts))
      report.fatal(report.exit_status | EXIT_VERIFY, "strict_pulses",
                   "Relocation failed; mismatching pulse widths and strict flag given.\n");
  }
}

void print_verdict(const base::Settings& settings, base::Reporter& report, const Verification& verification) {
  const VerifyCounts& counts = verification.counts;
  // -f writes the output whatever verification found, but never calls a failure a success.
  if (verification.failed || too_many_pitches(settings, counts) || strict_pulses(settings, counts)) {
    report.exit_status |= base::EXIT_FORCED;
    report.as(base::Kind::verdict, "forced").print("Relocation forced: verification failed, output written anyway.\n");
  } else if (counts.bad_pitches == 0 && counts.bad_pulses == 0) {
    report.as(base::Kind::verdict, "successful").print("Relocation successful.\n");
  } else if (counts.bad_pitches != 0) {
    report.as(base::Kind::verdict, "successful_pitch_mismatches").print("Relocation successful with some mismatching pitches.\n");
  } else {
    report.as(base::Kind::verdict, "successful_pulse_mismatches").print("Relocation successful with some mismatching pulse widths.\n");
  }
}

void report_verdict(const base::Settings& settings, base::Reporter& report, const SidInfo& info,
                    const Verification& verification) {
  report_statistics(settings, report, info, verification.counts);
  print_verdict(settings, report, verification);
}

}  // namespace relocation
