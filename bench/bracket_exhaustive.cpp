// Checks, for every one of the 2^32 float bit patterns RHO, that leaving out
// the exponentials above RHO = 3 cannot change a bit of the van der Waals
// bracket (exp(-(12 RHO)) * 184000) - (2.25 / RHO^6) as the plain loop forms
// it (exp6Bracket with repulsionExp):
//  1. the rule: wherever RHO > 3 the bracket with the exponential taken as 0
//     has the same bits (+inf, and the +0 of RHO^6 overflowing, included;
//     NaN, -0 and negative RHO are never above 3, so they keep theirs). Also
//     prints the largest RHO at which the exponential still changes a bit.
//  2. every vector kernel's row code, evaluating only the needed exponentials
//     (packed), and choosing per row between that and every exponential,
//     against the plain bracket. (The scalar kernel applies the rule of 1
//     as written.)
// Prints mismatches (at most a few per kernel), how many values were left
// without their exponential, and the time; exits with status 1 on any
// mismatch. Takes a few minutes; not part of the ctest run.

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "energy/exp6_bracket.h"
#include "energy/fast_energy.h"

namespace {

using namespace packscan;

std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

const char* expLanesName(ExpLanes expLanes) {
  switch (expLanes) {
    case ExpLanes::All: return "every exp";
    case ExpLanes::Needed: return "needed exp only";
    case ExpLanes::PerRow: return "chosen per row";
  }
  return "?";
}

struct KernelRun {
  EnergyKernel kernel;
  ExpLanes expLanes;
  std::uint64_t mismatches = 0;
  std::uint64_t redone = 0;  // lanes that fell back to std::exp
};

}  // namespace

int main() {
  constexpr std::uint64_t kChunk = 1 << 16;
  const float bound = kernelRepulsionNegligibleAbove;
  std::vector<KernelRun> runs;
  for (EnergyKernel k : supportedEnergyKernels())
    for (ExpLanes e : {ExpLanes::Needed, ExpLanes::PerRow})
      if (k != EnergyKernel::Scalar) runs.push_back({k, e});
  std::vector<float> RHO(kChunk), expected(kChunk), out(kChunk);
  std::uint64_t ruleMismatches = 0, skipped = 0, nanSkipped = 0;
  float lastChange = 0.0f;  // the largest RHO whose exponential changes a bit of the bracket
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t base = 0; base < (std::uint64_t{1} << 32); base += kChunk) {
    for (std::uint64_t k = 0; k < kChunk; ++k) {
      const float rho = std::bit_cast<float>(static_cast<std::uint32_t>(base + k));
      RHO[k] = rho;
      expected[k] = exp6Bracket(rho, repulsionExp(rho));
      const bool same = bitsOf(exp6Bracket(rho, 0.0f)) == bitsOf(expected[k]);
      if (!same && rho > lastChange) lastChange = rho;
      if (!(rho > bound)) continue;
      ++skipped;
      nanSkipped += std::isnan(rho);
      if (!same && ++ruleMismatches <= 5)
        std::printf("rule: bracket(%a) = %a, with exp taken as 0: %a\n", rho, expected[k], exp6Bracket(rho, 0.0f));
    }
    for (KernelRun& run : runs) {
      run.redone += kernelBrackets(run.kernel, run.expLanes, RHO.data(), out.data(), kChunk);
      for (std::uint64_t k = 0; k < kChunk; ++k) {
        if (bitsOf(out[k]) == bitsOf(expected[k])) continue;
        if (++run.mismatches <= 5)
          std::printf("%s, %s: bracket(%a) gave %a, the plain loop gives %a\n", kernelName(run.kernel),
                      expLanesName(run.expLanes), RHO[k], out[k], expected[k]);
      }
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("rule    all 2^32 floats: %llu mismatches; %llu values above %g left without exp (%llu NaN); "
              "the exponential last changes a bit at RHO = %.9g (%a)\n",
              static_cast<unsigned long long>(ruleMismatches), static_cast<unsigned long long>(skipped), bound,
              static_cast<unsigned long long>(nanSkipped), lastChange, lastChange);
  bool clean = ruleMismatches == 0 && nanSkipped == 0 && lastChange <= bound;
  for (const KernelRun& run : runs) {
    std::printf("%-7s %-16s all 2^32 floats: %llu mismatches, %llu lanes fell back to std::exp\n",
                kernelName(run.kernel), expLanesName(run.expLanes), static_cast<unsigned long long>(run.mismatches),
                static_cast<unsigned long long>(run.redone));
    clean = clean && run.mismatches == 0;
  }
  std::printf("%.1f s\n", seconds);
  return clean ? 0 : 1;
}
