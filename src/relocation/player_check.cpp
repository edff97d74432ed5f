// The player check: renders in libsidplayfp, their comparison, the threads that run one
// subtune each and the lines that report them.
#include "relocation/player_check.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "base/status.h"
#include "relocation/free_region.h"
#include "relocation/session.h"
#include "relocation/sidfile.h"

#if TUNEMOVER_PLAYER_CHECK
#include <sidplayfp/SidConfig.h>
#include <sidplayfp/SidTune.h>
#include <sidplayfp/builders/resid.h>
#include <sidplayfp/builders/residfp.h>
#include <sidplayfp/sidplayfp.h>
#endif

namespace relocation {

namespace {

constexpr long CHUNK = 2048;  // samples rendered and compared at a time
using Chunk = std::array<int16_t, CHUNK>;

// The player's mixer dithers its output with the C library's random numbers, drawn from
// one process-wide sequence, so two renders of one tune in one process may differ by one
// in the last bit. Anything more is the tune.
constexpr int DITHER = 1;

bool same_sample(int16_t a, int16_t b) { return a - b <= DITHER && b - a <= DITHER; }

#if TUNEMOVER_PLAYER_CHECK

// One C64 playing one subtune of one file. Members are destroyed in reverse order: the
// player goes before the tune it plays and the SID chips it was lent.
class Render {
 public:
  Render(std::span<const uint8_t> file, int song, const PlayerEngine& engine)
      : builder_(make_builder(engine)), tune_(file.data(), static_cast<uint_least32_t>(file.size())) {
    if (!tune_.getStatus()) {
      error_ = tune_.statusString();
      return;
    }
    builder_->create(3);  // as many chips as a header may ask for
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
    tune_.selectSong(static_cast<unsigned>(song + 1));
    if (!player_.config(config) || !player_.load(&tune_)) error_ = player_.error();
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Up to `count` samples into `out`; fewer when the player has stopped.
  long play(int16_t* out, long count) {
    if (!ok() || count <= 0) return 0;
    return static_cast<long>(player_.play(out, static_cast<uint_least32_t>(count)));
  }

 private:
  static std::unique_ptr<sidbuilder> make_builder(const PlayerEngine& engine) {
    if (engine.resid_fp) return std::make_unique<ReSIDfpBuilder>("tunemover");
    return std::make_unique<ReSIDBuilder>("tunemover");
  }

  std::unique_ptr<sidbuilder> builder_;
  SidTune tune_;
  sidplayfp player_;
  std::string error_;
};

// The first sample index below `total` where two renders of the same length part; -1
// when they agree throughout. A render that stops early parts where it stops.
long first_parting(Render& a, Render& b, long total, Chunk& buf_a, Chunk& buf_b) {
  for (long pos = 0; pos < total;) {
    const long want = std::min(CHUNK, total - pos);
    const long na = a.play(buf_a.data(), want);
    const long nb = b.play(buf_b.data(), want);
    const long n = std::min(na, nb);
    const auto [at_a, at_b] = std::mismatch(buf_a.begin(), buf_a.begin() + n, buf_b.begin(), same_sample);
    if (at_a != buf_a.begin() + n) return pos + (at_a - buf_a.begin());
    if (na != nb) return pos + n;
    if (n < want) return -1;  // both stopped at the same sample
    pos += n;
  }
  return -1;
}

PlayerOutcome compare_renders(std::span<const uint8_t> original, std::span<const uint8_t> relocated,
                              int song, int seconds, const PlayerEngine& engine) {
  const long total = static_cast<long>(seconds) * engine.rate;
  Chunk buf_a{};
  Chunk buf_b{};
  Render a(original, song, engine);
  if (!a.ok()) return {PlayerVerdict::unplayable, 0, a.error()};
  Render b(relocated, song, engine);
  long parting = -1;
  // Silence: no sample further from the lowest than the dither can carry it.
  int lowest = INT16_MAX;
  int highest = INT16_MIN;
  long pos = 0;
  // Lockstep until the first difference; after it only the original goes on, to learn
  // whether it is silent throughout.
  while (pos < total) {
    const long want = std::min(CHUNK, total - pos);
    const long na = a.play(buf_a.data(), want);
    for (long i = 0; i < na; ++i) {
      lowest = std::min<int>(lowest, buf_a[static_cast<size_t>(i)]);
      highest = std::max<int>(highest, buf_a[static_cast<size_t>(i)]);
    }
    if (parting < 0) {
      const long nb = b.ok() ? b.play(buf_b.data(), want) : 0;
      const long n = std::min(na, nb);
      const auto at = std::mismatch(buf_a.begin(), buf_a.begin() + n, buf_b.begin(), same_sample).first;
      if (at != buf_a.begin() + n)
        parting = pos + (at - buf_a.begin());
      else if (na != nb)
        parting = pos + n;
    }
    if (na < want) break;
    pos += na;
  }
  if (highest - lowest <= 2 * DITHER) return {PlayerVerdict::silent, 0, {}};
  if (parting < 0) return {PlayerVerdict::identical, 0, {}};
  // Only a difference needs the proof that the original plays the same twice.
  Render a1(original, song, engine);
  Render a2(original, song, engine);
  const long own = first_parting(a1, a2, parting + 1, buf_a, buf_b);
  if (own >= 0) return {PlayerVerdict::nondeterministic, 0, {}};
  return {PlayerVerdict::different, parting, {}};
}

#endif

}  // namespace

bool player_check_available() { return TUNEMOVER_PLAYER_CHECK != 0; }

PlayerOutcome compare_in_player(std::span<const uint8_t> original, std::span<const uint8_t> relocated,
                                int song, int seconds, const PlayerEngine& engine) {
#if TUNEMOVER_PLAYER_CHECK
  try {
    return compare_renders(original, relocated, song, seconds, engine);
  } catch (const std::exception& e) {  // a thread must not end by an exception
    return {PlayerVerdict::unplayable, 0, e.what()};
  }
#else
  (void)original, (void)relocated, (void)song, (void)seconds, (void)engine;
  return {PlayerVerdict::unplayable, 0, "no player in this build"};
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
    relocated_image[0x78] = region.start_page;
    relocated_image[0x79] = region.pages;
  }
  const auto length = static_cast<size_t>(session.image_len);
  const std::span<const uint8_t> original(session.image.data(), length);
  const std::span<const uint8_t> relocated(relocated_image.data(), length);

  const int songs = info.songs;
  std::vector<PlayerOutcome> outcomes(static_cast<size_t>(songs));
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int threads = std::min(songs, settings.player_check_threads > 0 ? settings.player_check_threads : cores);
  std::atomic<int> next{0};
  const auto work = [&] {
    for (int i = next++; i < songs; i = next++)
      outcomes[static_cast<size_t>(i)] =
          compare_in_player(original, relocated, i, settings.player_check_seconds);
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
      case PlayerVerdict::unplayable:
        report.print("Player check of subtune %d: not possible (the player refuses the original: %s)\n", i + 1,
                     outcome.error.c_str());
        break;
    }
  }
  if (!differs) return;
  if (!settings.force) report.fatal(report.exit_status | base::EXIT_VERIFY, "Verification failed");
  session.verification_failed = true;
}

}  // namespace relocation
