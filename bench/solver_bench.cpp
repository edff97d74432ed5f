// Costs of the tracking and solver paths that a play routine repeats on every call:
// a constraint that is already stored, a zero-page use already seen, a sum formed again;
// and a search with many nested guesses. Synthetic stores in an analysis of their own
// per benchmark, no corpus needed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "base/report.h"
#include "base/zeroed.h"
#include "emulator/machine.h"
#include "solver/solver.h"
#include "tracking/analysis.h"

namespace {

constexpr uint16_t LOAD = 0x1000;
constexpr uint16_t SIZE = 0x4000;

// A fresh analysis of SIZE bytes at LOAD, relocating $1000-$4fff.
struct BenchAnalysis {
  BenchAnalysis()
      : analysis(std::make_unique<tracking::Analysis>(
            report, tracking::AnalysisSettings{.rules = {.reloc_start = 0x1000,
                                                         .reloc_end = 0x4fff,
                                                         .zp_reloc_enabled = true,
                                                         .verbosity = 0},
                                               .memory_limit = std::size_t{1} << 30})) {
    analysis->facts.create_table(LOAD, SIZE);
  }
  tracking::Facts& facts() { return analysis->facts; }
  tracking::Sources& sources() { return analysis->sources; }
  tracking::Rules& rules() { return analysis->rules; }

  base::Reporter report;
  std::unique_ptr<tracking::Analysis> analysis;
};

// A two-member EXACTLY_ONE constraint in stack storage, as the rules build them.
struct Candidate {
  alignas(tracking::Constraint) unsigned char bytes[sizeof(tracking::Constraint) + 8 * sizeof(uint16_t)];
  tracking::Constraint* get(uint16_t a, uint16_t b) {
    auto* c = reinterpret_cast<tracking::Constraint*>(bytes);
    c->dirty = 1;
    c->kind = tracking::EXACTLY_ONE;
    c->n1 = 2;
    c->n2 = 0;
    c->position = 0;
    c->members[0] = a;
    c->members[1] = b;
    return c;
  }
};

// Every play call re-adds the constraints of its address uses; all but the first are
// duplicates, compared from a stack buffer.
void BM_ConstraintAddDuplicate(benchmark::State& state) {
  BenchAnalysis a;
  const auto stored = static_cast<uint16_t>(state.range(0));
  Candidate candidate;
  for (uint16_t i = 0; i < stored; ++i)
    a.facts().add_constraint(nullptr, candidate.get(static_cast<uint16_t>(2 + i), static_cast<uint16_t>(3 + i)));
  uint16_t i = 0;
  for (auto _ : state) {
    a.facts().add_constraint(nullptr, candidate.get(static_cast<uint16_t>(3 + i), static_cast<uint16_t>(2 + i)));
    if (++i == stored) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConstraintAddDuplicate)->Arg(16)->Arg(4096);

// LDA ($fb),Y in a loop: two zero-page uses and one address use with the same lists.
void BM_IndirectUseRepeated(benchmark::State& state) {
  BenchAnalysis a;
  const tracking::SourceList operand = a.sources().add(0x20, nullptr);
  const tracking::SourceList lo = a.sources().add(0x30, nullptr);
  const tracking::SourceList hi = a.sources().add(0x31, nullptr);
  const tracking::SourceList y = a.sources().add(0x40, nullptr);
  for (auto _ : state) {
    a.rules().use_zp_address(operand, nullptr, 0xfb);
    a.rules().use_zp_address(operand, nullptr, 0xfc);
    a.rules().use_address(0x1234, lo, y, hi);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IndirectUseRepeated);

// LDA $10,X with X from an immediate: the zero-page use merges the index every time.
void BM_IndexedZeroPageUseRepeated(benchmark::State& state) {
  BenchAnalysis a;
  const tracking::SourceList operand = a.sources().add(0x20, nullptr);
  const tracking::SourceList x = a.sources().add(0x21, nullptr);
  for (auto _ : state) a.rules().use_zp_address(operand, x, 0x10);
  state.SetItemsProcessed(state.iterations());
  state.counters["arenas"] = a.sources().arena_count();
}
BENCHMARK(BM_IndexedZeroPageUseRepeated);

// The ADC merge of a sum that the play routine forms on every call.
void BM_SumFormedAgain(benchmark::State& state) {
  BenchAnalysis a;
  tracking::Sources& sources = a.sources();
  const tracking::SourceList summand = sources.add(0x22, sources.add(0x21, nullptr));
  for (auto _ : state) {
    tracking::SourceList sum = sources.add(0x20, nullptr);
    for (tracking::SourceList n = summand; n != nullptr; n = n->rest) sum = sources.add(n->offset, sum);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["arenas"] = sources.arena_count();
}
BENCHMARK(BM_SumFormedAgain);

// N independent pairs: N nested guesses, each static branch succeeding.
void BM_SolveNestedGuesses(benchmark::State& state) {
  const auto machine = base::make_zeroed<emu::Machine>();
  const int pairs = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto a = std::make_unique<BenchAnalysis>();
    Candidate candidate;
    for (int i = 0; i < pairs; ++i)
      a->facts().add_constraint(
          nullptr, candidate.get(static_cast<uint16_t>(2 + 2 * i), static_cast<uint16_t>(3 + 2 * i)));
    a->facts().finish(*machine);
    auto search = std::make_unique<solver::Solver>(a->facts(), a->report, 0);
    state.ResumeTiming();
    benchmark::DoNotOptimize(search->solve());
    state.PauseTiming();
    search.reset();  // the release is no part of the search
    a.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SolveNestedGuesses)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace
