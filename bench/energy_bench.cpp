// interactionEnergy: the plain reference loop against the fast path, per kernel,
// for one copy and for two copies in one pass, with the exponentials chosen per
// row (as the program does), all evaluated, or only the needed ones. The
// single-copy benchmarks take the screw copy B (about 15 A away, most pairs
// beyond RHO = 3: 89% at NATOM = 100) or the stacked copy C (3.4 A above A:
// 32% at NATOM = 100, 6% at 30, none at 10). The counter time_per_pair is the
// time per pair term (NATOM^2 terms per copy).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench_molecules.h"
#include "energy/fast_energy.h"
#include "energy/interaction_energy.h"

namespace packscan {
namespace {

// NATOM = 10 and 30 come from the 30-atom listing, 100 from the 100-atom one.
const BenchMolecules& molecules(int NATOM) {
  static BenchMolecules m10, m30, m100;
  static const bool loaded = (loadBenchMolecules("atoms30", 10, m10), loadBenchMolecules("atoms30", 30, m30),
                              loadBenchMolecules("atoms100", 100, m100), true);
  (void)loaded;
  return NATOM == 10 ? m10 : NATOM == 30 ? m30 : m100;
}

void setPairCounter(benchmark::State& state, int copies) {
  const double pairs = static_cast<double>(state.range(0)) * static_cast<double>(state.range(0)) * copies;
  state.counters["time_per_pair"] = benchmark::Counter(static_cast<double>(state.iterations()) * pairs,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Reference(benchmark::State& state) {
  const BenchMolecules& m = molecules(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(interactionEnergy(m.cood, m.run.NATOM, m.types, m.cood.XB, m.cood.YB, m.cood.ZB));
  setPairCounter(state, 1);
}

const char* expLanesName(ExpLanes expLanes) {
  switch (expLanes) {
    case ExpLanes::PerRow: return "per row";
    case ExpLanes::All: return "every exp";
    case ExpLanes::Needed: return "needed exp";
  }
  return "?";
}

// Arguments: NATOM, kernel, ExpLanes and, for one copy, 0 for B or 1 for C.
void BM_Fast(benchmark::State& state) {
  const BenchMolecules& m = molecules(static_cast<int>(state.range(0)));
  const auto kernel = static_cast<EnergyKernel>(state.range(1));
  const auto expLanes = static_cast<ExpLanes>(state.range(2));
  const bool stacked = state.range(3) == 1;
  const Coordinates& CX = stacked ? m.cood.XC : m.cood.XB;
  const Coordinates& CY = stacked ? m.cood.YC : m.cood.YB;
  const Coordinates& CZ = stacked ? m.cood.ZC : m.cood.ZB;
  for (auto _ : state)
    benchmark::DoNotOptimize(interactionEnergyFast(m.cood, m.run.NATOM, m.tables, CX, CY, CZ, kernel, expLanes));
  setPairCounter(state, 1);
  state.SetLabel(std::string(kernelName(kernel)) + ", " + expLanesName(expLanes) + (stacked ? ", C" : ", B"));
}

void BM_FastTwoCopies(benchmark::State& state) {
  const BenchMolecules& m = molecules(static_cast<int>(state.range(0)));
  const auto kernel = static_cast<EnergyKernel>(state.range(1));
  const auto expLanes = static_cast<ExpLanes>(state.range(2));
  for (auto _ : state)
    benchmark::DoNotOptimize(interactionEnergyTwoFast(m.cood, m.run.NATOM, m.tables, m.cood.XB, m.cood.YB,
                                                      m.cood.ZB, m.cood.XC, m.cood.YC, m.cood.ZC, kernel, expLanes));
  setPairCounter(state, 2);
  state.SetLabel(std::string(kernelName(kernel)) + ", " + expLanesName(expLanes));
}

// The floor that the summation order sets: the two chains of additions of one
// copy, EVDW and ECOUL, over NATOM^2 ready-made terms in the kernels' layout,
// with no term to compute. Each addition waits for the one before.
void BM_SummationFloor(benchmark::State& state) {
  const int NATOM = static_cast<int>(state.range(0));
  std::vector<float> terms(static_cast<std::size_t>(NATOM) * NATOM * 2);
  for (std::size_t k = 0; k < terms.size(); ++k) terms[k] = k % 2 ? 0.25f : -0.5f;
  for (auto _ : state) {
    float EVDW = 0.0f, ECOUL = 0.0f;
    for (std::size_t k = 0; k < terms.size(); k += 2) {
      EVDW = EVDW + terms[k];
      ECOUL = ECOUL + terms[k + 1];
    }
    benchmark::DoNotOptimize(EVDW);
    benchmark::DoNotOptimize(ECOUL);
  }
  setPairCounter(state, 1);
}

// One row of N brackets at a time through a kernel's row code, `needed` of
// whose lanes (shuffled) lie at RHO <= 3 and need their exponential, with
// every exponential evaluated or only the needed ones: where packing them
// pays, for the rule in kernel_body.h. The counter time_per_row is per row.
void BM_BracketRow(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  const auto kernel = static_cast<EnergyKernel>(state.range(1));
  const int needed = static_cast<int>(state.range(2));
  const auto expLanes = static_cast<ExpLanes>(state.range(3));
  constexpr int kRows = 256;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> near(0.5f, 3.0f), far(3.1f, 6.0f);
  std::vector<float> RHO;
  for (int r = 0; r < kRows; ++r) {
    std::vector<float> row;
    for (int i = 0; i < N; ++i) row.push_back(i < needed ? near(random) : far(random));
    std::shuffle(row.begin(), row.end(), random);
    RHO.insert(RHO.end(), row.begin(), row.end());
  }
  std::vector<float> out(RHO.size());
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r) kernelBrackets(kernel, expLanes, RHO.data() + r * N, out.data() + r * N, N);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["time_per_row"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRows,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(std::string(kernelName(kernel)) + ", " + expLanesName(expLanes));
}

void atomCounts(benchmark::internal::Benchmark* b) {
  for (int NATOM : {10, 30, 100}) b->Args({NATOM});
}

// Every kernel the processor runs, widest first, at each atom count, with
// each choice of exponentials (and, for one copy, each copy).
void kernelsAndAtomCounts(benchmark::internal::Benchmark* b, bool eachCopy) {
  const std::vector<EnergyKernel> kernels = supportedEnergyKernels();
  for (auto k = kernels.rbegin(); k != kernels.rend(); ++k)
    for (int NATOM : {10, 30, 100})
      for (ExpLanes e : {ExpLanes::PerRow, ExpLanes::All, ExpLanes::Needed})
        for (int copy = 0; copy < (eachCopy ? 2 : 1); ++copy)
          b->Args({NATOM, static_cast<long>(*k), static_cast<long>(e), copy});
}

BENCHMARK(BM_SummationFloor)->Apply(atomCounts);
BENCHMARK(BM_Reference)->Apply(atomCounts);
BENCHMARK(BM_Fast)->Apply([](benchmark::internal::Benchmark* b) { kernelsAndAtomCounts(b, true); });
BENCHMARK(BM_FastTwoCopies)->Apply([](benchmark::internal::Benchmark* b) { kernelsAndAtomCounts(b, false); });
BENCHMARK(BM_BracketRow)->Apply([](benchmark::internal::Benchmark* b) {
  const std::vector<EnergyKernel> kernels = supportedEnergyKernels();
  for (auto k = kernels.rbegin(); k != kernels.rend(); ++k) {
    if (*k == EnergyKernel::Scalar) continue;
    for (int N : {30, 44, 100})
      for (int eighths : {0, 1, 3, 5, 6, 8})
        for (ExpLanes e : {ExpLanes::All, ExpLanes::Needed})
          b->Args({N, static_cast<long>(*k), N * eighths / 8, static_cast<long>(e)});
  }
});

}  // namespace
}  // namespace packscan

BENCHMARK_MAIN();
