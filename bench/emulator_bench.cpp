// Speed of the run loop on real tunes from the shared corpus: one iteration loads a tune,
// calls its init routine and then its play routine up to 100000 times, as one pass of
// the tool does: plain (tracking off, as in verification) and tracked (as in the
// analysis, with the tune's own pages as the relocation range).
//
// The emulated instructions and cycles are counted once per tune by a counting
// instantiation of the same loop, outside the timed part, so the timed loop is the
// production one. For host instructions per emulated instruction, run a short pass under
// callgrind and collect only inside the plain loop:
//   TUNEMOVER_BENCH_FRAMES=2000 valgrind --tool=callgrind
//     --toggle-collect='int emu::run<emu::RunConfig<false, false, false> >*'
//     build/tunemover_bench --benchmark_filter=plain/.*Pygmies
// and divide the collected Ir by the "instructions" counter.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/settings.h"
#include "driver/sidfile.h"
#include "emulator/machine.h"
#include "emulator/run.h"
#include "solver/solver.h"
#include "tracking/reloc.h"

namespace {

// Plain PSID v2 tunes with a play address, of different players.
const char* const TUNES[] = {
    "01ced87a-Pygmies_Revenge.sid",            // Rob Hubbard
    "00365c2a-Wizax_tune.sid",                 // Laxity
    "04c13b02-Iets_van_JT.sid",                // Jeroen Tel
    "00590c91-Oldskewl_Vibrators_SW.sid",      // SID-Wizard
    "01147a7c-Die_Hose_klemmt_mein_Hoden_brennt.sid",  // GoatTracker
    "006ee424-Sarah.sid",                      // Johannes Bjerregaard
};

struct Tune {
  std::string name;
  std::vector<uint8_t> program;
  uint16_t load, init, play;
};

int frames() {
  const char* env = std::getenv("TUNEMOVER_BENCH_FRAMES");
  return env ? std::atoi(env) : 100000;
}

bool read_tune(const std::string& path, Tune& tune) {
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
  } else {
    return false;
  }
  driver::read_sid_file(path.c_str());
  driver::SidInfo info{};
  driver::parse_sid_header(info);
  const uint8_t* bytes = driver::image.data() + info.data_offset;
  tune = {path.substr(path.rfind('/') + 1), std::vector<uint8_t>(bytes, bytes + info.progsize), info.load_address,
          info.init_address, info.play_address};
  return true;
}

// One pass as the tool makes it: init, then play calls until one does not return.
void production_pass(const Tune& tune, int n) {
  emu::Machine& m = emu::machine_b;
  emu::machine_load(m, tune.program.data(), tune.load, static_cast<uint16_t>(tune.program.size()));
  emu::call_init(m, tune.init, 0);
  for (int frame = 0; frame < n; ++frame)
    if (emu::call_play(m, tune.play, "") != 0) break;
}

// Other benchmarks in this binary may leave an analysis behind.
void end_analysis() {
  tracking::analysing = 0;
  tracking::arenas_free();
  solver::constraints_free();
  solver::status_table_free();
}

// The pass of an analysis: tracking on from a fresh status table, released afterwards.
void tracked_pass(const Tune& tune, int n) {
  tracking::sources_init();
  solver::status_table_create(tune.load, static_cast<uint16_t>(tune.program.size()));
  tracking::reloc_start = tune.load & 0xff00;
  tracking::reloc_end = static_cast<uint16_t>((tune.load + tune.program.size() - 1) | 0xff);
  tracking::analysing = 1;
  emu::Machine& m = emu::machine_a;
  emu::machine_load(m, tune.program.data(), tune.load, static_cast<uint16_t>(tune.program.size()));
  emu::call_init(m, tune.init, 0);
  for (int frame = 0; frame < n; ++frame)
    if (emu::call_play(m, tune.play, "") != 0) break;
  end_analysis();
}

// The same pass through the counting instantiation.
void counted_pass(const Tune& tune, int n, uint64_t& instructions, uint64_t& cycles) {
  using Counting = emu::RunConfig<false, false, true>;
  emu::Machine& m = emu::machine_b;
  emu::machine_load(m, tune.program.data(), tune.load, static_cast<uint16_t>(tune.program.size()));
  emu::Registers regs{tune.init, 0, 0, 0, 0xff, 0};
  emu::run<Counting>(m, regs, driver::init_cycles, &instructions, &cycles);
  for (int frame = 0; frame < n; ++frame) {
    regs = {tune.play, 0, 0, 0, 0xff, 0};
    if (emu::run<Counting>(m, regs, driver::play_cycles, &instructions, &cycles) != emu::RUN_RETURNED)
      break;
  }
}

void tune_pass(benchmark::State& state, const Tune& tune, bool tracked) {
  driver::force = 1;  // a play routine that overruns ends the pass, not the process
  driver::verbosity = 0;
  end_analysis();
  const int n = frames();
  uint64_t instructions = 0, cycles = 0;
  counted_pass(tune, n, instructions, cycles);  // the processor's work is the same tracked
  for (auto _ : state) tracked ? tracked_pass(tune, n) : production_pass(tune, n);
  using benchmark::Counter;
  state.counters["Mcycles"] = Counter(static_cast<double>(cycles) / 1e6, Counter::kIsIterationInvariantRate);
  state.counters["Minstr"] = Counter(static_cast<double>(instructions) / 1e6, Counter::kIsIterationInvariantRate);
  state.counters["cycles/instr"] = static_cast<double>(cycles) / static_cast<double>(instructions);
  state.counters["instructions"] = static_cast<double>(instructions);
}

std::vector<Tune> loaded;  // kept alive for the registered benchmarks

}  // namespace

int main(int argc, char** argv) {
  loaded.reserve(std::size(TUNES));
  const bool short_pass = std::getenv("TUNEMOVER_BENCH_FRAMES") != nullptr;
  for (const char* name : TUNES) {
    Tune tune;
    if (!read_tune(std::string(TUNEMOVER_SHARED_DIR) + "/corpus/tunes/" + name, tune)) {
      std::printf("skipping %s: not in the shared corpus\n", name);
      continue;
    }
    loaded.push_back(std::move(tune));
  }
  for (bool tracked : {false, true})
    for (const Tune& tune : loaded) {
      const std::string name = std::string(tracked ? "tracked/" : "plain/") + tune.name;
      auto* b = benchmark::RegisterBenchmark(name.c_str(), tune_pass, tune, tracked);
      b->Unit(benchmark::kMillisecond);
      if (short_pass) b->Iterations(1);
    }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
