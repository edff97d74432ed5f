// Counts the 6510 instructions one pass of the tool emulates for a tune: every subtune
// initialised and played for `frames` calls at the tool's default budgets. The tracked
// pass runs exactly these instructions, so bench/run.sh divides the host instructions it
// measures inside the tracked runs by this count.
// Usage: tunemover_count_instructions TUNE.sid FRAMES
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/report.h"
#include "base/settings.h"
#include "base/zeroed.h"
#include "emulator/machine.h"
#include "emulator/run.h"
#include "relocation/sidfile.h"
#include "sid_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TUNE.sid FRAMES\n", argv[0]);
    return 2;
  }
  bench::SidFile tune;
  std::string why;
  if (!bench::read_sid_file(argv[1], tune, why)) {
    std::fprintf(stderr, "%s", why.c_str());
    return 1;
  }
  const relocation::SidInfo& info = tune.info;
  relocation::Image* image = tune.image.get();
  const int frames = std::atoi(argv[2]);
  const base::Settings defaults;
  using Counting = emu::RunConfig<emu::NoProvenance, false, true>;
  const emu::NoProvenance none;
  const auto machine = base::make_zeroed<emu::Machine>();
  uint64_t instructions = 0, cycles = 0;
  for (int song = 0; song < info.songs; ++song) {
    emu::machine_load(*machine, image->data() + info.data_offset, info.load_address, info.progsize);
    emu::Registers regs = emu::call_registers(info.init_address, static_cast<uint8_t>(song));
    if (emu::run<Counting>(*machine, none, regs, defaults.init_cycles, &instructions, &cycles) !=
        emu::RunResult::returned)
      continue;
    for (int frame = 0; frame < frames && info.play_address != 0; ++frame) {
      regs = emu::call_registers(info.play_address, 0);
      if (emu::run<Counting>(*machine, none, regs, defaults.play_cycles, &instructions, &cycles) !=
          emu::RunResult::returned)
        break;
    }
  }
  std::printf("%llu\n", static_cast<unsigned long long>(instructions));
  return 0;
}
