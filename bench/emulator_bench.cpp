// Speed of the run loop on real tunes from the shared corpus: one iteration loads a tune,
// calls its init routine and then its play routine up to 100000 times, as one pass of
// the tool does: plain (no provenance, as in verification) and tracked (as in the
// analysis, with the tune's own pages as the relocation range and a fresh analysis).
//
// The emulated instructions and cycles are counted once per tune by a counting
// instantiation of the same loop, made here, outside the timed part, so the timed loop
// is the production one. For host instructions per emulated instruction, run a short
// pass under callgrind and collect only inside the plain loop:
//   TUNEMOVER_BENCH_FRAMES=2000 valgrind --tool=callgrind
//     --toggle-collect='emu::RunResult emu::run<emu::RunConfig<emu::NoProvenance, false, false> >*'
//     build/tunemover_bench --benchmark_filter=plain/.*Pygmies
// and divide the collected Ir by the "instructions" counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/report.h"
#include "base/zeroed.h"
#include "emulator/machine.h"
#include "emulator/run.h"
#include "relocation/sidfile.h"
#include "tracking/analysis.h"
#include "sid_file.h"

namespace {

// Plain PSID v2 tunes with a play address, of different players.
const char* const TUNES[] = {
    "01ced87a-Pygmies_Revenge.sid",                    // Rob Hubbard
    "00365c2a-Wizax_tune.sid",                         // Laxity
    "04c13b02-Iets_van_JT.sid",                        // Jeroen Tel
    "00590c91-Oldskewl_Vibrators_SW.sid",              // SID-Wizard
    "01147a7c-Die_Hose_klemmt_mein_Hoden_brennt.sid",  // GoatTracker
    "006ee424-Sarah.sid",                              // Johannes Bjerregaard
};

// The tool's default budgets.
constexpr int INIT_CYCLES = 1000000;
constexpr int PLAY_CYCLES = 20000;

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
  bench::SidFile file;
  std::string why;
  if (!bench::read_sid_file(path, file, why)) {
    std::printf("skipping %s: %s", path.c_str(), why.c_str());
    return false;
  }
  const relocation::SidInfo& info = file.info;
  const relocation::Image* image = file.image.get();
  const uint8_t* program = image->data() + info.data_offset;
  tune = {path.substr(path.rfind('/') + 1), std::vector<uint8_t>(program, program + info.progsize),
          info.load_address, info.init_address, info.play_address};
  return true;
}

uint16_t size_of(const Tune& tune) { return static_cast<uint16_t>(tune.program.size()); }

// Init, then play calls until one does not return: the plain runs of a verification.
void plain_pass(emu::Machine& m, const Tune& tune, int n) {
  emu::machine_load(m, tune.program.data(), tune.load, size_of(tune));
  emu::Registers regs = emu::call_registers(tune.init, 0);
  emu::run_plain(m, regs, INIT_CYCLES, false);
  for (int frame = 0; frame < n; ++frame) {
    regs = emu::call_registers(tune.play, 0);
    if (emu::run_plain(m, regs, PLAY_CYCLES, false) != emu::RunResult::returned) break;
  }
}

// The same pass tracked, in an analysis of its own that is released afterwards, as the
// analysis of one subtune does it (lists reclaimed at the end).
void tracked_pass(emu::Machine& m, const Tune& tune, int n) {
  base::Reporter report;
  const auto range_start = static_cast<uint16_t>(tune.load & 0xff00);
  const auto range_end = static_cast<uint16_t>((tune.load + tune.program.size() - 1) | 0xff);
  auto analysis = std::make_unique<tracking::Analysis>(
      report, tracking::AnalysisSettings{.rules = {.reloc_start = range_start,
                                                   .reloc_end = range_end,
                                                   .zp_reloc_enabled = true,
                                                   .verbosity = 0},
                                         .memory_limit = std::size_t{1} << 30});
  analysis->facts.create_table(tune.load, size_of(tune));
  try {
    tracking::load_tracked(*analysis, m, tune.program.data(), tune.load, size_of(tune));
    emu::Registers regs = emu::call_registers(tune.init, 0);
    tracking::run_tracked(*analysis, m, regs, INIT_CYCLES, false);
    for (int frame = 0; frame < n; ++frame) {
      regs = emu::call_registers(tune.play, 0);
      if (tracking::run_tracked(*analysis, m, regs, PLAY_CYCLES, false) != emu::RunResult::returned) break;
    }
    analysis->sources.reclaim(m);
  } catch (const base::Stop&) {
    // A rule that stops the relocation ends the pass; the time until then still counts.
  }
}

// The plain pass through the counting instantiation.
void counted_pass(emu::Machine& m, const Tune& tune, int n, uint64_t& instructions, uint64_t& cycles) {
  using Counting = emu::RunConfig<emu::NoProvenance, false, true>;
  emu::NoProvenance none;
  emu::machine_load(m, tune.program.data(), tune.load, size_of(tune));
  emu::Registers regs = emu::call_registers(tune.init, 0);
  emu::run<Counting>(m, none, regs, INIT_CYCLES, &instructions, &cycles);
  for (int frame = 0; frame < n; ++frame) {
    regs = emu::call_registers(tune.play, 0);
    if (emu::run<Counting>(m, none, regs, PLAY_CYCLES, &instructions, &cycles) != emu::RunResult::returned)
      break;
  }
}

void tune_pass(benchmark::State& state, const Tune& tune, bool tracked) {
  const auto machine = base::make_zeroed<emu::Machine>();
  const int n = frames();
  uint64_t instructions = 0, cycles = 0;
  counted_pass(*machine, tune, n, instructions, cycles);  // the processor's work is the same tracked
  for (auto _ : state) tracked ? tracked_pass(*machine, tune, n) : plain_pass(*machine, tune, n);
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
    if (read_tune(std::string(TUNEMOVER_SHARED_DIR) + "/corpus/tunes/" + name, tune))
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
