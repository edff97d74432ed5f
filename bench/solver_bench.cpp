// Costs of the tracking and solver paths that a play routine repeats on every call:
// a constraint that is already stored, a zero-page use already seen, a sum formed again;
// and a search with many nested guesses. Synthetic stores, no corpus needed.
#include <benchmark/benchmark.h>

#include <vector>

#include "driver/settings.h"
#include "emulator/machine.h"
#include "solver/solver.h"
#include "tracking/reloc.h"

namespace {

constexpr uint16_t LOAD = 0x1000;
constexpr uint16_t SIZE = 0x4000;

void fresh_state() {
  driver::verbosity = 0;
  tracking::analysing = 0;
  tracking::arenas_free();
  solver::constraints_free();
  tracking::sources_init();
  solver::status_table_create(LOAD, SIZE);
  tracking::reloc_start = 0x1000;
  tracking::reloc_end = 0x4fff;
  tracking::analysing = 1;
}

struct Candidate {
  alignas(solver::Constraint) unsigned char bytes[sizeof(solver::Constraint) + 8 * sizeof(uint16_t)];
  solver::Constraint* get(uint16_t a, uint16_t b) {
    auto* c = reinterpret_cast<solver::Constraint*>(bytes);
    *c = {1, solver::EXACTLY_ONE, 2, 0, 0};
    c->members[0] = a;
    c->members[1] = b;
    return c;
  }
};

// Every play call re-adds the constraints of its address uses; all but the first are
// duplicates, compared from a stack buffer.
void BM_ConstraintAddDuplicate(benchmark::State& state) {
  fresh_state();
  const auto stored = static_cast<uint16_t>(state.range(0));
  Candidate candidate;
  for (uint16_t i = 0; i < stored; ++i) solver::constraint_add(nullptr, candidate.get(2 + i, 3 + i));
  uint16_t i = 0;
  for (auto _ : state) {
    solver::constraint_add(nullptr, candidate.get(3 + i, 2 + i));
    if (++i == stored) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  fresh_state();
}
BENCHMARK(BM_ConstraintAddDuplicate)->Arg(16)->Arg(4096);

// LDA ($fb),Y in a loop: two zero-page uses and one address use with the same lists.
void BM_IndirectUseRepeated(benchmark::State& state) {
  fresh_state();
  const tracking::SourceList operand = tracking::source_add(0x20, nullptr);
  const tracking::SourceList lo = tracking::source_add(0x30, nullptr);
  const tracking::SourceList hi = tracking::source_add(0x31, nullptr);
  const tracking::SourceList y = tracking::source_add(0x40, nullptr);
  for (auto _ : state) {
    tracking::use_zp_address(operand, nullptr, 0xfb);
    tracking::use_zp_address(operand, nullptr, 0xfc);
    tracking::use_address(0x1234, lo, y, hi);
  }
  state.SetItemsProcessed(state.iterations());
  fresh_state();
}
BENCHMARK(BM_IndirectUseRepeated);

// LDA $10,X with X from an immediate: the zero-page use merges the index every time.
void BM_IndexedZeroPageUseRepeated(benchmark::State& state) {
  fresh_state();
  const tracking::SourceList operand = tracking::source_add(0x20, nullptr);
  const tracking::SourceList x = tracking::source_add(0x21, nullptr);
  for (auto _ : state) tracking::use_zp_address(operand, x, 0x10);
  state.SetItemsProcessed(state.iterations());
  state.counters["arenas"] = tracking::arena_count();
  fresh_state();
}
BENCHMARK(BM_IndexedZeroPageUseRepeated);

// The ADC merge of a sum that the play routine forms on every call.
void BM_SumFormedAgain(benchmark::State& state) {
  fresh_state();
  const tracking::SourceList summand = tracking::source_add(0x22, tracking::source_add(0x21, nullptr));
  for (auto _ : state) {
    tracking::SourceList sum = tracking::source_add(0x20, nullptr);
    for (tracking::SourceList n = summand; n != nullptr; n = n->rest) sum = tracking::source_add(n->offset, sum);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["arenas"] = tracking::arena_count();
  fresh_state();
}
BENCHMARK(BM_SumFormedAgain);

// N independent pairs: N nested guesses, each static branch succeeding.
void BM_SolveNestedGuesses(benchmark::State& state) {
  static auto* machine = new emu::Machine{};
  const int pairs = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    fresh_state();
    Candidate candidate;
    for (int i = 0; i < pairs; ++i)
      solver::constraint_add(nullptr, candidate.get(static_cast<uint16_t>(2 + 2 * i), static_cast<uint16_t>(3 + 2 * i)));
    solver::constraints_finish(*machine);
    state.ResumeTiming();
    benchmark::DoNotOptimize(solver::solve());
  }
  fresh_state();
}
BENCHMARK(BM_SolveNestedGuesses)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace
