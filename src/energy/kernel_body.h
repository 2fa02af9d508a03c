#pragma once

// The energy kernel written once over a set of lane operations V. Include it
// only from a kernel_*.cpp file, which defines V inside an unnamed namespace:
// everything here has internal linkage and is compiled for that file's
// instruction set alone.
//
// V provides, for kLanes float lanes (F, mask M) and two halves of kLanes / 2
// double lanes (D) with 64-bit integer views (I), and kPackEighths (see packsRow):
//   F: load store set1 add sub mul div sqrt neg select zip zip64
//      compress(a, bits, out) (the lanes set in bits, in order, stored at out;
//      may write kLanes floats) expandZero(in, bits) (the next floats from in
//      into the lanes set in bits, in order, +0 in the others; may read kLanes)
//   M: isZero isNan differ(a, b) (not equal, or unordered) notGreater(a, b)
//      (not a > b: true for unordered) bits count(bits) (how many lanes are set)
//   D: widenLow widenHigh narrow addD subD mulD fmaD minD maxD set1D
//   I: bitsOf fromBits addI shiftRight4 shiftLeft52 powTable
// Every F operation is one correctly rounded IEEE operation, exactly as in
// scalar code, so each lane gives the bits of the plain loop. fmaD(a, b, c) is
// a * b + c, fused where the instruction set has it; it serves only inside
// the double-precision exponential, whose result is checked before use.

#include "energy/energy_kernels.h"
#include "energy/kernel_exp.h"

namespace packscan {
namespace {

// Atoms of A in one row of terms, rounded up to whole blocks.
constexpr int kRowAtoms = 112;
constexpr int kWidestLanes = 16;

// The intermediate values of one row of pair terms, per copy.
struct RowScratch {
  alignas(64) float DIST[kRowAtoms];
  alignas(64) float RHO[kRowAtoms];
  alignas(64) float x[kRowAtoms];  // -(12 * RHO), the argument of exp
  // The arguments of the lanes that need their exponential, packed, when the
  // row evaluates only those.
  alignas(64) float packed[kRowAtoms + kWidestLanes];
  // exp of x lane by lane, or of the packed arguments.
  alignas(64) float e[kRowAtoms + kWidestLanes];
  unsigned need[kRowAtoms / 4];  // per block, the counted lanes that need their exponential
  bool isPacked;                 // whether e holds the packed exponentials
};

// One row of terms, pair by pair: for atom i of A the van der Waals and the
// Coulomb term of each copy side by side, so that one vector addition of
// neighbouring floats advances every sum by one term.
template <int kCopies>
struct alignas(64) RowTerms {
  float terms[kRowAtoms * 2 * kCopies];
};

// The chains of additions, EVDW and ECOUL of every copy, over one row of
// terms. They are advanced a few terms at a time in between the vector work
// of the next row, so that this work hides behind their latency: the fixed
// summation order allows no other parallelism in the sums.
template <int kCopies>
struct SumChains {
  float EVDW[kCopies];
  float ECOUL[kCopies];
  const float* terms;  // the row being added
  int next;            // the index of the next atom of A to add
  int end;
};

template <int kCopies>
PACKSCAN_KERNEL_INLINE void addTerm(SumChains<kCopies>& sums, int i) {
  const float* pair = sums.terms + i * 2 * kCopies;
#pragma GCC unroll 2
  for (int c = 0; c < kCopies; ++c) {
    sums.EVDW[c] = sums.EVDW[c] + pair[2 * c];
    sums.ECOUL[c] = sums.ECOUL[c] + pair[2 * c + 1];
  }
}

template <int kStep, int kCopies>
PACKSCAN_KERNEL_INLINE void advance(SumChains<kCopies>& sums) {
  if (sums.next + kStep <= sums.end) {
#pragma GCC unroll 16
    for (int k = 0; k < kStep; ++k) addTerm(sums, sums.next + k);
    sums.next += kStep;
  } else {
    for (; sums.next < sums.end; ++sums.next) addTerm(sums, sums.next);
  }
}

// The lanes of block b that hold one of the row's `count` values.
template <class V>
PACKSCAN_KERNEL_INLINE unsigned countedLanes(int count, int b) {
  const int left = count - b * V::kLanes;
  return left >= V::kLanes ? (1u << V::kLanes) - 1 : (1u << left) - 1;
}

// Stores the argument of exp of block b and gives which of its lanes need the
// exponential: those whose RHO is not above the bound, NaN included (lanes
// beyond the row as well; see countNeeded).
template <class V>
PACKSCAN_KERNEL_INLINE unsigned noteArguments(typename V::F RHO, RowScratch& s, int b) {
  V::store(s.x + b * V::kLanes, V::neg(V::mul(V::set1(12.0f), RHO)));
  const unsigned need = V::bits(V::notGreater(RHO, V::set1(kernelRepulsionNegligibleAbove)));
  s.need[b] = need;
  return need;
}

// Clears the lanes beyond the row's `count` from the last block's mask and
// gives how many lanes of the row need their exponential, from the sum of
// the per-block counts `all`.
template <class V>
PACKSCAN_KERNEL_INLINE int countNeeded(RowScratch& s, int count, int all) {
  const int last = (count - 1) / V::kLanes;
  const unsigned beyond = s.need[last] & ~countedLanes<V>(count, last);
  s.need[last] &= ~beyond;
  return all - V::count(beyond);
}

// Whether a row of N lanes, `needed` of which need their exponential,
// evaluates only those. Packing costs a compress and an expand per block, and
// the exponentials wait for their packed arguments to be stored, which a short
// row cannot hide. Measured row by row (BM_BracketRow in bench/energy_bench),
// it pays in any row that needs no exponential, and in rows of at least three
// blocks of which at most V::kPackEighths / 8 of the lanes need one.
template <class V>
PACKSCAN_KERNEL_INLINE bool packsRow(ExpLanes expLanes, int N, int needed) {
  if (expLanes != ExpLanes::PerRow) return expLanes == ExpLanes::Needed;
  return needed == 0 || (N > 2 * V::kLanes && 8 * needed <= V::kPackEighths * N);
}

// The exponentials of every counted lane of a row of `count` lanes. Gives the
// number of lanes that fell back to std::exp.
template <class V, int kStep, int kCopies>
PACKSCAN_KERNEL_INLINE int everyExponential(RowScratch& s, int count, SumChains<kCopies>& sums) {
  int redone = 0;
  for (int b = 0; b * V::kLanes < count; ++b) {
    redone += expBlock<V>(s.x + b * V::kLanes, s.e + b * V::kLanes, countedLanes<V>(count, b));
    advance<kStep>(sums);
  }
  return redone;
}

// The exponentials of the lanes that need them only, their arguments packed
// into whole blocks first.
template <class V, int kStep, int kCopies>
PACKSCAN_KERNEL_INLINE int neededExponentials(RowScratch& s, int count, SumChains<kCopies>& sums) {
  constexpr int L = V::kLanes;
  int n = 0;
  for (int b = 0; b * L < count; ++b) {
    V::compress(V::load(s.x + b * L), s.need[b], s.packed + n);
    n += V::count(s.need[b]);
  }
  int redone = 0;
  for (int b = 0; b * L < n; ++b) {
    redone += expBlock<V>(s.packed + b * L, s.e + b * L, countedLanes<V>(n, b));
    advance<kStep>(sums);
  }
  return redone;
}

// The exponentials of block b for the last pass; `next` counts the packed
// values used so far. A lane that skipped its exponential gets +0, which gives
// the same bracket as its exponential would. kAnyPacked: whether any row of
// this pass may be packed.
template <class V, bool kAnyPacked>
PACKSCAN_KERNEL_INLINE typename V::F blockExponentials(const RowScratch& s, int b, int& next) {
  if (!kAnyPacked || !s.isPacked) return V::load(s.e + b * V::kLanes);
  const typename V::F e = V::expandZero(s.e + next, s.need[b]);
  next += V::count(s.need[b]);
  return e;
}

// The bracket of the van der Waals term, (e * 184000) - (2.25 / RHO^6).
template <class V>
PACKSCAN_KERNEL_INLINE typename V::F vdwBracket(typename V::F RHO, typename V::F e) {
  using F = typename V::F;
  const F repulsion = V::mul(e, V::set1(184000.0f));
  const F sq = V::mul(RHO, RHO);
  const F q = V::mul(sq, sq);
  const F dispersion = V::div(V::set1(2.25f), V::mul(sq, q));
  return V::sub(repulsion, dispersion);
}

// The last pass over a row: the van der Waals and Coulomb terms of copy atom j
// with every atom of A, for every copy, stored pair by pair.
template <class V, int kCopies, int kStep, bool kAnyPacked>
PACKSCAN_KERNEL_INLINE void storeTerms(const KernelMolecule& m, int j, const RowScratch* s, RowTerms<kCopies>& out,
                                       SumChains<kCopies>& sums) {
  using F = typename V::F;
  constexpr int L = V::kLanes;
  const float* EPSIJ = m.EPSIJ + j * kernelRowStride + 1;
  int next[kCopies] = {};
  for (int b = 0; b * L < m.NATOM; ++b) {
    F vdw[kCopies], coulomb[kCopies];
    const F EPSIJ_ = V::load(EPSIJ + b * L);
    const auto noParameters = V::isZero(EPSIJ_);
    const F Q1380 = V::load(m.Q1380 + 1 + b * L);
    for (int c = 0; c < kCopies; ++c) {
      const F DIST = V::load(s[c].DIST + b * L);
      const F RHO = V::load(s[c].RHO + b * L);
      const F bracket = vdwBracket<V>(RHO, blockExponentials<V, kAnyPacked>(s[c], b, next[c]));
      vdw[c] = V::select(noParameters, V::set1(0.0f), V::mul(EPSIJ_, bracket));
      coulomb[c] = V::div(V::mul(V::set1(m.Q[j]), Q1380), DIST);
      const auto coincident = V::isZero(DIST);
      vdw[c] = V::select(coincident, V::set1(__builtin_inff()), vdw[c]);
      coulomb[c] = V::select(coincident, V::set1(-0.0f), coulomb[c]);
    }
    float* pairs = out.terms + b * L * 2 * kCopies;
    F low, high;
    V::zip(vdw[0], coulomb[0], low, high);
    if constexpr (kCopies == 1) {
      V::store(pairs, low);
      V::store(pairs + L, high);
    } else {
      F low2, high2, mixed;
      V::zip(vdw[1], coulomb[1], low2, high2);
      V::zip64(low, low2, mixed, low);
      V::store(pairs, mixed);
      V::store(pairs + L, low);
      V::zip64(high, high2, mixed, high);
      V::store(pairs + 2 * L, mixed);
      V::store(pairs + 3 * L, high);
    }
    advance<kStep>(sums);
  }
}

// The van der Waals and Coulomb terms of copy atom j with every atom of A, for
// every copy, as the plain loop forms them, including its two rules: a pair at
// DIST == 0 adds +infinity to EVDW and nothing to ECOUL (here -0, which leaves
// every sum as it is), and a pair with EPSIJ == 0 adds exactly 0 to EVDW. The
// work goes in three passes over the row, each short enough for the processor
// to overlap many blocks; every block of every pass also advances the sums of
// the row before.
template <class V, int kCopies>
PACKSCAN_KERNEL_INLINE void rowTerms(const KernelMolecule& m, const KernelCopy* copies, int j, ExpLanes expLanes,
                                     RowScratch* s, RowTerms<kCopies>& out, SumChains<kCopies>& sums) {
  using F = typename V::F;
  constexpr int L = V::kLanes;
  // Three passes per block must between them add the block's L terms.
  constexpr int kStep = L / 3 + 1;
  const int N = m.NATOM;
  const int blocks = (N + L - 1) / L;
  const float* R0IJ = m.R0IJ + j * kernelRowStride + 1;
  int needed[kCopies] = {};
  for (int b = 0; b < blocks; ++b) {
    const int i = 1 + b * L;
    for (int c = 0; c < kCopies; ++c) {
      const F DX = V::sub(V::load(m.X + i), V::set1(copies[c].CX[j]));
      const F DY = V::sub(V::load(m.Y + i), V::set1(copies[c].CY[j]));
      const F DZ = V::sub(V::load(m.Z + i), V::set1(copies[c].CZ[j]));
      const F DIST = V::sqrt(V::add(V::add(V::mul(DX, DX), V::mul(DY, DY)), V::mul(DZ, DZ)));
      const F RHO = V::div(DIST, V::load(R0IJ + b * L));
      V::store(s[c].DIST + b * L, DIST);
      V::store(s[c].RHO + b * L, RHO);
      needed[c] += V::count(noteArguments<V>(RHO, s[c], b));
    }
    advance<kStep>(sums);
  }
  bool anyPacked = false;
  for (int c = 0; c < kCopies; ++c) {
    needed[c] = countNeeded<V>(s[c], N, needed[c]);
    s[c].isPacked = packsRow<V>(expLanes, N, needed[c]);
    anyPacked = anyPacked || s[c].isPacked;
  }
  if (!anyPacked) {
    for (int b = 0; b < blocks; ++b) {
      for (int c = 0; c < kCopies; ++c) expBlock<V>(s[c].x + b * L, s[c].e + b * L, countedLanes<V>(N, b));
      advance<kStep>(sums);
    }
    storeTerms<V, kCopies, kStep, false>(m, j, s, out, sums);
    return;
  }
  for (int c = 0; c < kCopies; ++c) {
    if (!s[c].isPacked) everyExponential<V, kStep>(s[c], N, sums);
    else if (needed[c] != 0) neededExponentials<V, kStep>(s[c], N, sums);
  }
  storeTerms<V, kCopies, kStep, true>(m, j, s, out, sums);
}

// The sums of A with kCopies copies, row j of terms (copy atom j with every
// atom of A) added while row j + 1 is formed.
template <class V, int kCopies>
void energySums(const KernelMolecule& m, const KernelCopy* copies, ExpLanes expLanes, KernelSums* out) {
  static_assert(kRowAtoms % V::kLanes == 0 && V::kLanes <= kWidestLanes);
  const int N = m.NATOM;
  RowTerms<kCopies> rows[2];
  RowScratch scratch[kCopies];
  SumChains<kCopies> sums;
  for (int c = 0; c < kCopies; ++c) sums.EVDW[c] = sums.ECOUL[c] = 0.0f;
  sums.terms = rows[0].terms;
  sums.next = sums.end = 0;  // nothing to add while the first row is formed
  for (int j = 1; j <= N; ++j) {
    const int row = (j - 1) & 1;
    rowTerms<V, kCopies>(m, copies, j, expLanes, scratch, rows[row], sums);
    for (; sums.next < sums.end; ++sums.next) addTerm(sums, sums.next);  // whatever of row j - 1 is left
    sums.terms = rows[row].terms;
    sums.next = 0;
    sums.end = N;
  }
  for (; sums.next < sums.end; ++sums.next) addTerm(sums, sums.next);  // the last row
  for (int c = 0; c < kCopies; ++c) out[c] = {sums.EVDW[c], sums.ECOUL[c]};
}

template <class V>
void energySumsOf(const KernelMolecule& m, const KernelCopy* copies, int count, KernelSums* sums, ExpLanes expLanes) {
  if (count == 2) energySums<V, 2>(m, copies, expLanes, sums);
  else energySums<V, 1>(m, copies, expLanes, sums);
}

template <class V>
long expLanesOf(const float* x, float* out, long n) {
  long redone = 0;
  for (long k = 0; k < n; k += V::kLanes) redone += expBlock<V>(x + k, out + k, (1u << V::kLanes) - 1);
  return redone;
}

// The brackets of RHO[0..n) through the row code above, a row of up to
// kRowAtoms values at a time.
template <class V>
long bracketsOf(const float* RHO, float* out, long n, ExpLanes expLanes) {
  constexpr int L = V::kLanes;
  RowScratch s;
  SumChains<1> none{};  // no sums to advance
  alignas(64) float bracket[kRowAtoms];
  long redone = 0;
  for (long k = 0; k < n; k += kRowAtoms) {
    const int count = n - k < kRowAtoms ? static_cast<int>(n - k) : kRowAtoms;
    const int blocks = (count + L - 1) / L;
    for (int l = 0; l < blocks * L; ++l) s.RHO[l] = l < count ? RHO[k + l] : 1.0f;
    int all = 0;
    for (int b = 0; b < blocks; ++b) all += V::count(noteArguments<V>(V::load(s.RHO + b * L), s, b));
    const int needed = countNeeded<V>(s, count, all);
    s.isPacked = packsRow<V>(expLanes, count, needed);
    if (!s.isPacked) redone += everyExponential<V, 1>(s, count, none);
    else if (needed != 0) redone += neededExponentials<V, 1>(s, count, none);
    int next = 0;
    for (int b = 0; b < blocks; ++b)
      V::store(bracket + b * L, vdwBracket<V>(V::load(s.RHO + b * L), blockExponentials<V, true>(s, b, next)));
    for (int l = 0; l < count; ++l) out[k + l] = bracket[l];
  }
  return redone;
}

}  // namespace
}  // namespace packscan
