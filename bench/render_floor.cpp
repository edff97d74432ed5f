// Where the player check's render cost comes from, for bench/run.sh: the CPU time of
// filling the SID emulation's tables (once per render helper), of one render as the
// helper makes it, and of the same seconds of the C64 with no SID at all, the floor
// below which no setting of the SID takes a render.
//   tunemover_render_floor FILE SECONDS [SUBTUNE]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <sidplayfp/SidTune.h>
#include <sidplayfp/sidplayfp.h>

#include "c64/kernal_rom.h"
#include "render/player_setup.h"

namespace {

double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU seconds per second of the tune played for `seconds` with `builder`'s chips (none:
// no SID).
double play(const std::vector<uint8_t>& file, int song, int seconds, player_setup::Engine engine, sidbuilder* builder) {
  SidTune tune(file.data(), static_cast<uint_least32_t>(file.size()));
  if (!tune.getStatus()) {
    std::fprintf(stderr, "render_floor: %s\n", tune.statusString());
    std::exit(1);
  }
  tune.selectSong(static_cast<unsigned>(song));
  sidplayfp player;
  player.setRoms(c64::kernal_rom().data(), nullptr, nullptr);
  if (!player.config(player_setup::player_config(engine, builder)) || !player.load(&tune)) {
    std::fprintf(stderr, "render_floor: %s\n", player.error());
    std::exit(1);
  }
  std::vector<short> block(relocation::render::BLOCK);
  const double start = cpu_seconds();
  // Without a SID the player clocks the C64 by its own measure, whatever is asked: its
  // clock tells when the seconds are played.
  do player.play(block.data(), static_cast<uint_least32_t>(block.size()));
  while (player.isPlaying() && player.timeMs() < static_cast<uint_least32_t>(seconds) * 1000);
  return (cpu_seconds() - start) * 1000 / std::max(player.timeMs(), uint_least32_t{1});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE SECONDS [SUBTUNE]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int seconds = std::atoi(argv[2]);
  const int song = argc > 3 ? std::atoi(argv[3]) : 1;
  const double before = cpu_seconds();
  const std::unique_ptr<sidbuilder> builder = player_setup::make_builder(player_setup::Engine::fast);
  builder->create(3);
  builder->filter(false);
  const double fill = cpu_seconds() - before;
  const double fast = play(file, song, seconds, player_setup::Engine::fast, builder.get());
  const double bare = play(file, song, seconds, player_setup::Engine::fast, nullptr);
  std::printf("tables %.3f s; %d s rendered: %.3f s (%.0fx real time); the C64 alone: %.3f s (%.0fx)\n", fill,
              seconds, fast * seconds, 1 / fast, bare * seconds, 1 / bare);
  return 0;
}
