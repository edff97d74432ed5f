// The player check: the session's check threads, the comparison of two renders as they
// stream in, the tests that follow a parting or its absence, and the lines that report
// them. The renders themselves are made by the render helper (render_client.h), each in
// a process of its own, so that the player's dither is the same for every render of one
// program whatever else the process does.
#include "relocation/player_check.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/cores.h"
#include "base/status.h"
#include "relocation/free_region.h"
#include "relocation/render_client.h"
#include "relocation/session.h"
#include "relocation/sidfile.h"
#include "relocation/verify.h"

namespace relocation {

namespace {

using Samples = std::vector<int16_t>;

// Samples compared at a time.
constexpr long CHUNK = 4096;

render::Engine engine_id(const PlayerEngine& engine) {
  return engine.exact ? render::Engine::exact : render::Engine::fast;
}

// Silence is zero give or take the dither.
bool quiet_sample(int16_t sample) { return sample >= -1 && sample <= 1; }

// The original's render of one subtune and the samples it has made so far, kept for the
// comparison and for the tests after a parting or after none. The render plays no
// further than asked (`first`, then what `extend` allows).
struct Source {
  Source(std::span<const uint8_t> file, int song, long first, const PlayerEngine& engine)
      : stream(std::make_unique<render::Stream>(file, song, static_cast<uint64_t>(first), engine_id(engine))) {}

  void extend(long total) {
    if (stream) stream->extend(static_cast<uint64_t>(total));
  }
  // Keeps `count` samples, unless the render ends first.
  void fill(long count) {
    if (stream && static_cast<long>(kept.size()) < count)
      stream->read(kept, count - static_cast<long>(kept.size()));
  }
  bool ended() const { return !stream || stream->ended(); }
  // Stops the render; what it made stays kept.
  void stop() { stream.reset(); }

  std::unique_ptr<render::Stream> stream;
  Samples kept;
};

PlayerOutcome unavailable(const std::string& why) { return {PlayerVerdict::unavailable, 0, why}; }

// The original with its program replaced by a lone RTS at $1000 for init and play: the
// sound of a tune that does nothing, with the same clock and SID model.
std::vector<uint8_t> null_tune(std::span<const uint8_t> original) {
  const size_t header = original.size() > 0x7c && original[0x07] >= 0x7c ? 0x7c : 0x76;
  std::vector<uint8_t> tune(original.begin(), original.begin() + static_cast<long>(std::min(header, original.size())));
  tune.resize(header);
  tune[0] = 'P';  // a PSID: no BASIC start
  tune[0x06] = 0x00, tune[0x07] = static_cast<uint8_t>(header);
  tune[0x08] = 0x00, tune[0x09] = 0x00;  // load address in the data
  tune[0x0a] = 0x10, tune[0x0b] = 0x00;  // init $1000
  tune[0x0c] = 0x10, tune[0x0d] = 0x00;  // play $1000
  tune[0x0e] = 0x00, tune[0x0f] = 0x01;  // one song
  tune[0x10] = 0x00, tune[0x11] = 0x01;
  if (header == 0x7c) tune[0x78] = 0x00, tune[0x79] = 0x00;  // the player finds room itself
  tune.insert(tune.end(), {0x00, 0x10, 0x60});
  return tune;
}

// A silent tune still starts with the click and settling of the SID's output: its first
// second is compared with the start of a tune that does nothing, and after it silence is
// zero give or take the dither. The scan stops at the first loud sample.
bool is_silent(const Samples& original_samples, std::span<const uint8_t> original, const PlayerEngine& engine) {
  const auto settling = std::min(static_cast<size_t>(engine.rate), original_samples.size());
  if (!std::all_of(original_samples.begin() + static_cast<long>(settling), original_samples.end(), quiet_sample))
    return false;
  const std::vector<uint8_t> nothing = null_tune(original);
  render::Stream start(nothing, 0, settling, engine_id(engine));
  Samples samples;
  start.read(samples, static_cast<long>(settling));
  return samples.size() == settling && std::equal(samples.begin(), samples.end(), original_samples.begin());
}

// Compares the relocated file's render of `song` with the original's for `total`
// samples, as both stream in. Renders that part are different (once the original is
// seen to play the same twice up to the parting), whatever the original sounds like;
// only renders that don't part can be a silent original's.
PlayerOutcome compare(Source& a, std::span<const uint8_t> original, std::span<const uint8_t> relocated, int song,
                      long total, const PlayerEngine& engine) {
  a.extend(total);
  a.fill(std::min(total, CHUNK));
  if (a.kept.empty() && a.stream && !a.stream->error().empty()) {
    if (a.stream->broken()) return unavailable(a.stream->error());
    return {PlayerVerdict::unplayable, 0, a.stream->error()};
  }
  long at = -1;
  {
    render::Stream b(relocated, song, static_cast<uint64_t>(total), engine_id(engine));
    Samples mine;
    for (long pos = 0; pos < total;) {
      const long want = std::min(CHUNK, total - pos);
      mine.clear();
      b.read(mine, want);
      if (!b.error().empty()) {
        // A file no player loads is a failure whatever the original sounds like (an RSID
        // whose init moved under the BASIC ROM, say).
        if (b.broken()) return unavailable(b.error());
        return {PlayerVerdict::refused, 0, b.error()};
      }
      a.fill(pos + want);
      if (a.stream && a.stream->broken()) return unavailable(a.stream->error());
      const long na = std::min(static_cast<long>(a.kept.size()) - pos, want);
      const auto nb = static_cast<long>(mine.size());
      const long n = std::min(na, nb);
      const auto theirs = a.kept.begin() + pos;
      const auto split = std::mismatch(mine.begin(), mine.begin() + n, theirs).first;
      if (split != mine.begin() + n) {
        at = pos + (split - mine.begin());
        break;
      }
      if (na != nb) {  // a render that stops early parts where it stops
        at = pos + n;
        break;
      }
      if (nb < want) break;  // both stopped here
      pos += want;
    }
  }
  if (at < 0) {
    a.stop();
    if (is_silent(a.kept, original, engine)) return {PlayerVerdict::silent, 0, {}};
    return {PlayerVerdict::identical, 0, {}};
  }
  a.stop();
  // A difference counts only when the original plays the same twice up to it: once
  // more, against the samples kept, and no further than the parting.
  const auto expected = std::min(static_cast<size_t>(at) + 1, a.kept.size());
  render::Stream again(original, song, static_cast<uint64_t>(at) + 1, engine_id(engine));
  Samples replay;
  replay.reserve(expected);
  again.read(replay, at + 1);
  if (again.broken()) return unavailable(again.error());
  if (replay.size() != expected || !std::equal(replay.begin(), replay.end(), a.kept.begin()))
    return {PlayerVerdict::nondeterministic, 0, {}};
  return {PlayerVerdict::different, at, {}};
}

}  // namespace

class PlayerCheck {
 public:
  PlayerCheck(std::span<const uint8_t> original, int songs, int seconds, const PlayerEngine& engine, int threads,
              const base::Control* control)
      : control_(control),
        original_(original.begin(), original.end()),
        songs_(songs),
        base_samples_(static_cast<long>(seconds) * engine.rate),
        engine_(engine),
        // Originals played ahead while the analysis runs: as many as keep the threads
        // busy through it, within a few tens of megabytes of samples.
        ahead_most_(std::min({songs, 2 * std::max(threads, 1),
                              std::max(1, static_cast<int>(AHEAD_BYTES / (sizeof(int16_t) * base_samples_)))})),
        outcomes_(static_cast<size_t>(songs)),
        ahead_(static_cast<size_t>(songs)),
        deposited_(static_cast<size_t>(songs), false) {
    try {
      for (int t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer threads, or none: the caller then checks on its own thread.
    }
  }
  ~PlayerCheck() {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      cancelled_ = true;
    }
    changed_.notify_all();
    workers_.clear();
  }
  PlayerCheck(const PlayerCheck&) = delete;
  PlayerCheck& operator=(const PlayerCheck&) = delete;

  const PlayerEngine& engine() const { return engine_; }

  // The relocated file and the samples to compare of every subtune.
  void hand_over(std::vector<uint8_t> relocated, std::vector<long> totals) {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      relocated_ = std::move(relocated);
      totals_ = std::move(totals);
      ready_ = true;
    }
    handed_over_ = true;
    changed_.notify_all();
  }

  // Subtune `song`'s outcome, once it is there; nothing once the relocation is cancelled.
  std::optional<PlayerOutcome> outcome(int song) {
    if (workers_.empty()) work();
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return outcomes_[static_cast<size_t>(song)].has_value() || stopped_; });
    return outcomes_[static_cast<size_t>(song)];
  }

 private:
  static constexpr size_t AHEAD_BYTES = size_t{64} << 20;

  void work() {
    // Until the relocated file is there, the originals play ahead, one at a time per
    // thread, each up to the length asked; the rest of each follows its comparison.
    for (;;) {
      int song;
      {
        std::unique_lock<std::mutex> guard(lock_);
        if (ready_ || cancelled_) break;
        if (next_ahead_ >= ahead_most_) {
          changed_.wait(guard, [&] { return ready_ || cancelled_; });
          break;
        }
        song = next_ahead_++;
      }
      play_ahead(song);
    }
    for (int i = next_++; i < songs_ && !cancelled(); i = next_++) {
      PlayerOutcome result = check(i);
      if (control_ != nullptr && control_->cancelled()) break;
      {
        const std::lock_guard<std::mutex> guard(lock_);
        outcomes_[static_cast<size_t>(i)] = std::move(result);
      }
      changed_.notify_all();
      if (control_ != nullptr) control_->report({tunemover::Progress::Step::player_check_done, i + 1, songs_, 0, 0});
    }
    if (control_ != nullptr && control_->cancelled()) {
      {
        const std::lock_guard<std::mutex> guard(lock_);
        stopped_ = true;
      }
      changed_.notify_all();
    }
  }

  // Plays subtune `song`'s original ahead until the relocated file is there, and leaves
  // it for the comparison (nothing, if it could not be started).
  void play_ahead(int song) {
    std::unique_ptr<Source> source;
    try {
      source = std::make_unique<Source>(original_, song, base_samples_, engine_);
      while (static_cast<long>(source->kept.size()) < base_samples_ && !source->ended() && !handed_over_.load() &&
             !cancelled())
        source->fill(static_cast<long>(source->kept.size()) + CHUNK);
    } catch (const std::exception&) {
      source.reset();  // the comparison starts it afresh and meets the failure itself
    }
    {
      const std::lock_guard<std::mutex> guard(lock_);
      ahead_[static_cast<size_t>(song)] = std::move(source);
      deposited_[static_cast<size_t>(song)] = true;
    }
    changed_.notify_all();
  }

  bool cancelled() {
    if (control_ != nullptr && control_->cancelled()) return true;
    const std::lock_guard<std::mutex> guard(lock_);
    return cancelled_;
  }

  PlayerOutcome check(int song) {
    try {
      std::unique_ptr<Source> a;
      {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] { return ready_ || cancelled_; });
        if (!ready_) return unavailable("cancelled");
        // An original another thread is playing ahead is left here within a chunk.
        const bool claimed = song < next_ahead_;
        changed_.wait(guard, [&] { return !claimed || deposited_[static_cast<size_t>(song)] || cancelled_; });
        a = std::move(ahead_[static_cast<size_t>(song)]);
      }
      if (!a) a = std::make_unique<Source>(original_, song, base_samples_, engine_);
      return compare(*a, original_, relocated_, song, totals_[static_cast<size_t>(song)], engine_);
    } catch (const std::exception& e) {  // a thread must not end by an exception
      return unavailable(e.what());
    }
  }

  const base::Control* const control_;  // the caller's progress and stop, or none
  const std::vector<uint8_t> original_;
  const int songs_;
  const long base_samples_;
  const PlayerEngine engine_;
  const int ahead_most_;  // originals played ahead at most: subtunes 0 to ahead_most_ - 1

  std::mutex lock_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool cancelled_ = false;
  bool stopped_ = false;  // the relocation was cancelled: no more outcomes come
  std::atomic<bool> handed_over_{false};  // ready_, for the loops that play ahead
  std::vector<uint8_t> relocated_;
  std::vector<long> totals_;
  std::vector<std::optional<PlayerOutcome>> outcomes_;
  std::vector<std::unique_ptr<Source>> ahead_;  // originals played ahead, until compared
  std::vector<bool> deposited_;                 // ahead_[song] is final
  int next_ahead_ = 0;  // originals claimed for playing ahead
  std::atomic<int> next_{0};
  std::vector<std::jthread> workers_;  // last: joined before the rest goes
};

bool player_check_available() { return TUNEMOVER_PLAYER_CHECK != 0; }

PlayerOutcome compare_in_player(std::span<const uint8_t> original, std::span<const uint8_t> relocated,
                                int song, int seconds, const PlayerEngine& engine) {
  if (!player_check_available()) return unavailable("no player in this build");
  try {
    const long total = static_cast<long>(seconds) * engine.rate;
    Source a(original, song, total, engine);
    return compare(a, original, relocated, song, total, engine);
  } catch (const std::exception& e) {
    return unavailable(e.what());
  }
}

void start_player_check(Session& session, const Tune& tune) {
  const base::Settings& settings = session.settings;
  const SidInfo& info = tune.info;
  if (!player_check_available() || settings.player_check_seconds <= 0 || info.songs <= 0 || session.player_check)
    return;
  const PlayerEngine& engine = settings.player_engine_exact ? EXACT_ENGINE : FAST_ENGINE;
  const int cores = base::usable_cores();
  const int allowed = settings.player_check_threads > 0 ? settings.player_check_threads : cores;
  session.player_check = std::make_shared<PlayerCheck>(
      std::span<const uint8_t>(tune.image->data(), static_cast<size_t>(tune.length)), info.songs,
      settings.player_check_seconds, engine, std::min(static_cast<int>(info.songs), allowed), settings.control);
}

void run_player_check(Session& session, const Tune& tune, const Plan& plan, const Image& relocated,
                      const emu::Machine& machine_b, Verification& verification) {
  const base::Settings& settings = session.settings;
  const SidInfo& info = tune.info;
  const VerifyCounts& counts = verification.counts;
  if (!player_check_available() || settings.player_check_seconds <= 0 || info.songs == 0) return;
  start_player_check(session, tune);
  PlayerCheck& check = *session.player_check;
  // The relocated file as it will be written: patched addresses and free region (the
  // player puts its driver there).
  const std::unique_ptr<Image> patched = std::make_unique_for_overwrite<Image>();
  Image& relocated_image = *patched;
  relocated_image = relocated;
  patch_header(relocated_image, *tune.image, info, plan.move());
  if (info.sid_version >= 2) {
    const FreeRegion region = find_free_region(info, plan.delta, machine_b);
    // A header that says no page is free ($ff) makes the player refuse the file, which
    // tells nothing of the tune's sound: the player then finds room itself, as for 0.
    const bool none_free = region.start_page == 0xff;
    relocated_image[0x78] = none_free ? 0x00 : region.start_page;
    relocated_image[0x79] = none_free ? 0x00 : region.pages;
  }
  const int songs = info.songs;
  const PlayerEngine& engine = check.engine();
  std::vector<int> seconds(static_cast<size_t>(songs), settings.player_check_seconds);
  std::vector<long> totals(static_cast<size_t>(songs));
  for (int i = 0; i < songs; ++i) {
    const auto s = static_cast<size_t>(i);
    int first = NO_MISMATCH;
    if (s < counts.first_pitch.size()) first = std::min(counts.first_pitch[s], counts.first_pulse[s]);
    if (first != NO_MISMATCH)
      seconds[s] = std::max(seconds[s], static_cast<int>(std::ceil(frame_end_seconds(info, first) + 2)));
    totals[s] = static_cast<long>(seconds[s]) * engine.rate;
  }
  check.hand_over(std::vector<uint8_t>(relocated_image.begin(), relocated_image.begin() + tune.length),
                  std::move(totals));

  base::Reporter& report = session.report;
  bool differs = false;
  for (int i = 0; i < songs; ++i) {
    const std::optional<PlayerOutcome> found = check.outcome(i);
    check_cancelled(session);
    const PlayerOutcome& outcome = *found;
    switch (outcome.verdict) {
      case PlayerVerdict::identical:
        report.as(base::Tag{.kind = base::Kind::info, .code = "player_check_identical", .subtune = i + 1})
            .print("Player check of subtune %d: identical for %d s\n", i + 1, seconds[static_cast<size_t>(i)]);
        break;
      case PlayerVerdict::different:
        report
            .as(base::Tag{.kind = base::Kind::error,
                          .code = "player_check_different",
                          .subtune = i + 1,
                          .seconds = static_cast<double>(outcome.first_difference) / engine.rate})
            .print("Player check of subtune %d: the relocated tune sounds different from %.2f s on\n", i + 1,
                   static_cast<double>(outcome.first_difference) / engine.rate);
        differs = true;
        break;
      case PlayerVerdict::silent:
        report.as(base::Tag{.kind = base::Kind::info, .code = "player_check_silent", .subtune = i + 1})
            .print("Player check of subtune %d: not possible (the original is silent)\n", i + 1);
        break;
      case PlayerVerdict::nondeterministic:
        report.as(base::Tag{.kind = base::Kind::warning, .code = "player_check_nondeterministic", .subtune = i + 1})
            .print("Player check of subtune %d: not possible (the original does not play the same twice)\n", i + 1);
        break;
      case PlayerVerdict::refused:
        report.as(base::Tag{.kind = base::Kind::error, .code = "player_check_refused", .subtune = i + 1})
            .print("Player check of subtune %d: the player refuses the relocated tune: %s\n", i + 1,
                   outcome.error.c_str());
        differs = true;
        break;
      case PlayerVerdict::unplayable:
        report.as(base::Tag{.kind = base::Kind::warning, .code = "player_check_unplayable", .subtune = i + 1})
            .print("Player check of subtune %d: not possible (the player refuses the original: %s)\n", i + 1,
                   outcome.error.c_str());
        break;
      case PlayerVerdict::unavailable:
        report.as(base::Tag{.kind = base::Kind::warning, .code = "player_check_unavailable", .subtune = i + 1})
            .print("Player check of subtune %d: not possible (%s)\n", i + 1, outcome.error.c_str());
        break;
    }
  }
  if (!differs) return;
  fail_verification(settings, report, verification.failed);
}

}  // namespace relocation
