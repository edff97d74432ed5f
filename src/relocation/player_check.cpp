// The player check: renders in libsidplayfp, their comparison, the threads that run one
// subtune each and the lines that report them.
//
// The player's mixer dithers its output with the C library's rand(), one sequence for
// the whole process that every render draws from as it plays, so two renders of one
// program would differ in the last bit wherever threads or the order of play moved the
// draws. Each render gets a sequence of its own instead (rand() below), the one a fresh
// process starts with, so renders of one program are equal sample for sample and the
// comparison is exact.
#include "relocation/player_check.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <stdlib.h>  // random_r: the dither sequences

#include "base/cores.h"
#include "base/status.h"
#include "relocation/free_region.h"
#include "c64/kernal_rom.h"
#include "relocation/session.h"
#include "relocation/sidfile.h"
#include "relocation/verify.h"

#if TUNEMOVER_PLAYER_CHECK
#include <sidplayfp/SidConfig.h>
#include <sidplayfp/SidTune.h>
#include <sidplayfp/builders/resid.h>
#include <sidplayfp/builders/residfp.h>
#include <sidplayfp/sidplayfp.h>
#endif

#if TUNEMOVER_PLAYER_CHECK
namespace relocation {
namespace {
// The dither sequence of the render playing on this thread, or none.
thread_local random_data* thread_dither = nullptr;
}  // namespace
}  // namespace relocation

// Takes the place of the C library's rand() in the whole program, the player's calls
// included. Outside a render it is the C library's own sequence (rand() is random() in
// glibc, one state), so nothing else in the program sees a change.
extern "C" int rand() noexcept {
  random_data* const dither = relocation::thread_dither;
  if (dither == nullptr) return static_cast<int>(random());
  int32_t value = 0;
  random_r(dither, &value);
  return value;
}
#endif

namespace relocation {

namespace {

#if TUNEMOVER_PLAYER_CHECK

// Samples rendered and compared at a time; with a thread of its own for each render of
// a pair, blocks are larger, so that the threads meet less often.
constexpr long CHUNK = 4096;
constexpr long PARALLEL_CHUNK = 32768;
using Buffer = std::vector<int16_t>;

// Silence is zero give or take the dither.
bool quiet_sample(int16_t sample) { return sample >= -1 && sample <= 1; }

// A dither sequence as a fresh process has it (seed 1), made current on this thread
// for as long as the player works for one render.
class DitherSequence {
 public:
  DitherSequence() { initstate_r(1, state_.data(), state_.size(), &data_); }
  DitherSequence(const DitherSequence&) = delete;
  DitherSequence& operator=(const DitherSequence&) = delete;

  class Current {
   public:
    explicit Current(DitherSequence& sequence) : previous_(thread_dither) { thread_dither = &sequence.data_; }
    ~Current() { thread_dither = previous_; }
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;

   private:
    random_data* previous_;
  };

 private:
  std::array<char, 128> state_{};  // the size of the C library's own state
  random_data data_{};
};

// reSIDfp fills tables shared by all its chips, process-wide, when the first chip of a
// model is made and set up, and two threads that do that at once crash it or make it
// play silence. These are the only pieces of process-wide state here, and they are the
// player's: the tables of both models are filled once, whichever session comes first,
// and players are made and set up one at a time (a few milliseconds; playing is not).
std::mutex& setup_lock() {
  static std::mutex sid_setup_lock;
  return sid_setup_lock;
}

// A PSID whose init and play routines are a lone RTS at $1000.
constexpr std::array<uint8_t, 0x7f> NOTHING = [] {
  std::array<uint8_t, 0x7f> tune{};
  tune[0] = 'P', tune[1] = 'S', tune[2] = 'I', tune[3] = 'D';
  tune[5] = 2, tune[7] = 0x7c;  // version 2, data at $7c
  tune[0x0a] = 0x10, tune[0x0c] = 0x10, tune[0x0f] = 1, tune[0x11] = 1;
  tune[0x7c] = 0x00, tune[0x7d] = 0x10, tune[0x7e] = 0x60;
  return tune;
}();

std::unique_ptr<sidbuilder> make_builder(const PlayerEngine& engine) {
  if (engine.resid_fp) return std::make_unique<ReSIDfpBuilder>("tunemover");
  return std::make_unique<ReSIDBuilder>("tunemover");
}

void prepare_sid_tables() {
  static const bool sid_tables_ready = [] {
    const std::lock_guard<std::mutex> lock(setup_lock());
    const std::unique_ptr<sidbuilder> builder = make_builder(CHECK_ENGINE);
    builder->create(1);
    SidTune tune(NOTHING.data(), static_cast<uint_least32_t>(NOTHING.size()));
    sidplayfp player;
    SidConfig config;
    config.sidEmulation = builder.get();
    config.forceSidModel = true;
    for (const SidConfig::sid_model_t model : {SidConfig::MOS6581, SidConfig::MOS8580}) {
      config.defaultSidModel = model;
      player.config(config);
      player.load(&tune);
    }
    return true;
  }();
  (void)sid_tables_ready;
}

// One C64 playing one subtune of one file. Members are destroyed in reverse order: the
// player goes before the tune it plays and the SID chips it was lent.
class Render {
 public:
  Render(std::span<const uint8_t> file, int song, const PlayerEngine& engine) {
    prepare_sid_tables();
    const std::lock_guard<std::mutex> lock(setup_lock());
    const DitherSequence::Current dither(dither_);
    builder_ = make_builder(engine);
    builder_->create(3);  // as many chips as a header may ask for
    tune_ = std::make_unique<SidTune>(file.data(), static_cast<uint_least32_t>(file.size()));
    player_ = std::make_unique<sidplayfp>();
    if (!tune_->getStatus()) {
      error_ = tune_->statusString();
      return;
    }
    if (!builder_->getStatus()) {
      error_ = builder_->error();
      return;
    }
    SidConfig config;
    config.defaultC64Model = SidConfig::PAL;  // the header's clock and model win when it gives them
    config.forceC64Model = false;
    config.defaultSidModel = SidConfig::MOS6581;
    config.forceSidModel = false;
    config.ciaModel = SidConfig::MOS6526;
    config.playback = SidConfig::MONO;
    config.frequency = engine.rate;
    config.sidEmulation = builder_.get();
    config.powerOnDelay = 0;  // a random delay would make every render differ
    config.samplingMethod = SidConfig::INTERPOLATE;
    config.fastSampling = engine.fast_sampling;
    tune_->selectSong(static_cast<unsigned>(song + 1));
    // Tunes that leave their interrupts through the KERNAL need its entry points there.
    player_->setRoms(c64::kernal_rom().data(), nullptr, nullptr);
    if (!player_->config(config) || !player_->load(tune_.get())) error_ = player_->error();
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Up to `count` samples into `out`; fewer when the player has stopped.
  long play(int16_t* out, long count) {
    if (!ok() || count <= 0) return 0;
    const DitherSequence::Current dither(dither_);
    const auto played = static_cast<long>(player_->play(out, static_cast<uint_least32_t>(count)));
    // A tune that runs into an illegal instruction stops the player, which then says it
    // made every sample asked for without writing them: the render ends where that call
    // began, and the buffer's old contents are never compared.
    if (!player_->isPlaying()) return 0;
    return played;
  }

 private:
  DitherSequence dither_;  // outlives the player, which draws from it
  std::unique_ptr<sidbuilder> builder_;
  std::unique_ptr<SidTune> tune_;
  std::unique_ptr<sidplayfp> player_;
  std::string error_;
};

// A silent tune still starts with the click and settling of the SID's output; this many
// samples of the start are compared with the start of a tune that does nothing, and
// after them silence is zero give or take the dither.
long settling_samples(const PlayerEngine& engine) { return engine.rate; }

// Renders `a` and `b` side by side for up to `total` samples; `at` is the first sample
// index where they part (a render that stops early parts where it stops), or -1. With
// `follow_a`, `a` goes on to `total` after a parting, and `a_start` keeps its first
// samples while `a_quiet` tells whether it stayed at zero after them.
struct Parting {
  long at = -1;
  bool a_quiet = true;
  Buffer a_start;
};

Parting part(Render& a, Render& b, long total, bool parallel, bool follow_a, long settling = 0) {
  Buffer buf_a(static_cast<size_t>(parallel ? PARALLEL_CHUNK : CHUNK));
  Buffer buf_b(buf_a.size());
  Parting result;
  for (long pos = 0; pos < total;) {
    const long want = std::min(static_cast<long>(buf_a.size()), total - pos);
    const bool both = result.at < 0;
    long na = 0;
    long nb = 0;
    if (both && parallel) {
      std::jthread other([&] { nb = b.play(buf_b.data(), want); });
      na = a.play(buf_a.data(), want);
    } else {
      na = a.play(buf_a.data(), want);
      if (both) nb = b.play(buf_b.data(), want);
    }
    for (long i = 0; i < na && result.a_quiet; ++i) {
      const int16_t sample = buf_a[static_cast<size_t>(i)];
      if (pos + i < settling)
        result.a_start.push_back(sample);
      else
        result.a_quiet = quiet_sample(sample);
    }
    if (both) {
      const long n = std::min(na, nb);
      const auto at = std::mismatch(buf_a.begin(), buf_a.begin() + n, buf_b.begin()).first;
      if (at != buf_a.begin() + n)
        result.at = pos + (at - buf_a.begin());
      else if (na != nb)
        result.at = pos + n;
    }
    if (result.at >= 0 && !follow_a) break;
    if (na < want) break;
    pos += na;
  }
  return result;
}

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

// The original starts as a tune that does nothing and stays at zero after that.
bool is_silent(const Parting& first, std::span<const uint8_t> original, const PlayerEngine& engine) {
  if (!first.a_quiet) return false;
  const std::vector<uint8_t> nothing = null_tune(original);
  Render a(nothing, 0, engine);
  Buffer start(first.a_start.size());
  const long n = a.play(start.data(), static_cast<long>(start.size()));
  return n == static_cast<long>(start.size()) &&
         std::equal(start.begin(), start.end(), first.a_start.begin());
}

PlayerOutcome compare_renders(std::span<const uint8_t> original, std::span<const uint8_t> relocated,
                              int song, int seconds, const PlayerEngine& engine, bool parallel) {
  const long total = static_cast<long>(seconds) * engine.rate;
  Parting first;
  {
    Render a(original, song, engine);
    if (!a.ok()) return {PlayerVerdict::unplayable, 0, a.error()};
    Render b(relocated, song, engine);
    // A file no player loads is a failure whatever the original sounds like (an RSID
    // whose init moved under the BASIC ROM, say).
    if (!b.ok()) return {PlayerVerdict::refused, 0, b.error()};
    first = part(a, b, total, parallel, true, settling_samples(engine));
  }
  if (is_silent(first, original, engine)) return {PlayerVerdict::silent, 0, {}};
  if (first.at < 0) return {PlayerVerdict::identical, 0, {}};
  // A difference counts only when the original plays the same twice up to it.
  Render a1(original, song, engine);
  Render a2(original, song, engine);
  if (part(a1, a2, first.at + 1, parallel, false).at >= 0) return {PlayerVerdict::nondeterministic, 0, {}};
  return {PlayerVerdict::different, first.at, {}};
}

#endif

}  // namespace

bool player_check_available() { return TUNEMOVER_PLAYER_CHECK != 0; }

PlayerOutcome compare_in_player(std::span<const uint8_t> original, std::span<const uint8_t> relocated,
                                int song, int seconds, const PlayerEngine& engine, bool parallel) {
#if TUNEMOVER_PLAYER_CHECK
  try {
    return compare_renders(original, relocated, song, seconds, engine, parallel);
  } catch (const std::exception& e) {  // a thread must not end by an exception
    return {PlayerVerdict::unplayable, 0, e.what()};
  }
#else
  (void)original, (void)relocated, (void)song, (void)seconds, (void)engine, (void)parallel;
  return {PlayerVerdict::unplayable, 0, "no player in this build"};
#endif
}

void start_player_warmup(Session& session) {
#if TUNEMOVER_PLAYER_CHECK
  if (session.settings.player_check_seconds <= 0 || session.player_warmup.joinable()) return;
  session.player_warmup = std::jthread(prepare_sid_tables);
#else
  (void)session;
#endif
}

void run_player_check(Session& session) {
  const base::Settings& settings = session.settings;
  const SidInfo& info = session.sid_info;
  if (!player_check_available() || settings.player_check_seconds <= 0 || info.songs == 0) return;
  // The relocated file as it will be written: patched addresses and free region (the
  // player puts its driver there).
  Image relocated_image = session.new_image;
  patch_header(relocated_image, session.image, info, static_cast<uint8_t>(session.reloc_delta >> 8));
  if (info.sid_version >= 2) {
    const FreeRegion region = find_free_region(info, session.reloc_delta, session.machine_b);
    // A header that says no page is free ($ff) makes the player refuse the file, which
    // tells nothing of the tune's sound: the player then finds room itself, as for 0.
    const bool none_free = region.start_page == 0xff;
    relocated_image[0x78] = none_free ? 0x00 : region.start_page;
    relocated_image[0x79] = none_free ? 0x00 : region.pages;
  }
  const auto length = static_cast<size_t>(session.image_len);
  const std::span<const uint8_t> original(session.image.data(), length);
  const std::span<const uint8_t> relocated(relocated_image.data(), length);

  if (session.player_warmup.joinable()) session.player_warmup.join();
  const int songs = info.songs;
  std::vector<PlayerOutcome> outcomes(static_cast<size_t>(songs));
  const int cores = base::usable_cores();
  const int allowed = settings.player_check_threads > 0 ? settings.player_check_threads : cores;
  const int threads = std::min(songs, allowed);
  const bool parallel = allowed >= 2 * songs;  // cores to spare: each render gets one
  std::atomic<int> next{0};
  const auto work = [&] {
    for (int i = next++; i < songs; i = next++)
      outcomes[static_cast<size_t>(i)] = compare_in_player(original, relocated, i, settings.player_check_seconds,
                                                           CHECK_ENGINE, parallel);
  };
  {
    std::vector<std::jthread> workers;
    for (int t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
  }

  base::Reporter& report = session.report;
  bool differs = false;
  for (int i = 0; i < songs; ++i) {
    const PlayerOutcome& outcome = outcomes[static_cast<size_t>(i)];
    switch (outcome.verdict) {
      case PlayerVerdict::identical:
        report.print("Player check of subtune %d: identical for %d s\n", i + 1, settings.player_check_seconds);
        break;
      case PlayerVerdict::different:
        report.print("Player check of subtune %d: the relocated tune sounds different from %.2f s on\n", i + 1,
                     static_cast<double>(outcome.first_difference) / CHECK_ENGINE.rate);
        differs = true;
        break;
      case PlayerVerdict::silent:
        report.print("Player check of subtune %d: not possible (the original is silent)\n", i + 1);
        break;
      case PlayerVerdict::nondeterministic:
        report.print("Player check of subtune %d: not possible (the original does not play the same twice)\n",
                     i + 1);
        break;
      case PlayerVerdict::refused:
        report.print("Player check of subtune %d: the player refuses the relocated tune: %s\n", i + 1,
                     outcome.error.c_str());
        differs = true;
        break;
      case PlayerVerdict::unplayable:
        report.print("Player check of subtune %d: not possible (the player refuses the original: %s)\n", i + 1,
                     outcome.error.c_str());
        break;
    }
  }
  if (!differs) return;
  fail_verification(session);
}

}  // namespace relocation
