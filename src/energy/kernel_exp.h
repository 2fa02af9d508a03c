#pragma once

// The kernels' exponential, (float)exp((double)x) for a block of float lanes,
// over the lane operations V of kernel_body.h. Include it only through
// kernel_body.h.

#include <cmath>

namespace packscan {
namespace {

// exp(x) = 2^(k/16) * exp(r), k = nearest integer to x * 16/ln2 and
// r = x - k * ln2/16, |r| <= ln2/32 (slightly more when the product rounds the
// other way). ln2/16 is split so that k * kLn2Over16Hi is exact for |k| < 2^13;
// |x| <= 200 keeps |k| below 4700.
constexpr double kSixteenOverLn2 = 0x1.71547652b82fep+4;
constexpr double kLn2Over16Hi = 0x1.62e42fefa4000p-5;
constexpr double kLn2Over16Lo = -0x1.8432a1b0e2634p-47;
// Adding 1.5 * 2^52 rounds to an integer and leaves it in the low mantissa bits.
constexpr double kRoundShift = 0x1.8p52;
// Beyond +-200 the single-precision result is 0 or infinity either way.
constexpr double kArgumentLimit = 200.0;

// 2^(j/16), j = 0..15, correctly rounded.
alignas(64) constexpr double kPowTable[16] = {
    0x1.0000000000000p+0, 0x1.0b5586cf9890fp+0, 0x1.172b83c7d517bp+0, 0x1.2387a6e756238p+0,
    0x1.306fe0a31b715p+0, 0x1.3dea64c123422p+0, 0x1.4bfdad5362a27p+0, 0x1.5ab07dd485429p+0,
    0x1.6a09e667f3bcdp+0, 0x1.7a11473eb0187p+0, 0x1.8ace5422aa0dbp+0, 0x1.9c49182a3f090p+0,
    0x1.ae89f995ad3adp+0, 0x1.c199bdd85529cp+0, 0x1.d5818dcfba487p+0, 0x1.ea4afa2a490dap+0,
};

// 1/n! for the Taylor series of exp(r) up to r^5; the terms left out add up
// to less than 2^-42.6 relative for |r| <= 0.02167.
constexpr double kInvFact2 = 0x1.0000000000000p-1;
constexpr double kInvFact3 = 0x1.5555555555555p-3;
constexpr double kInvFact4 = 0x1.5555555555555p-5;
constexpr double kInvFact5 = 0x1.1111111111111p-7;

// The double result is within 2^-42.5 of exp(x) relative. Every value within
// 2^-38 of it (and so exp(x) itself, and any faithful std::exp) rounds to the
// same float unless a float rounding boundary lies in between; lanes where it
// might are recomputed with std::exp.
constexpr double kBracket = 0x1.0p-38;

// The pieces below are forced inline so that the compiler can interleave the
// work of neighbouring blocks; as calls they would pass every register through memory.
#define PACKSCAN_KERNEL_INLINE [[gnu::always_inline]] inline

template <class V>
PACKSCAN_KERNEL_INLINE typename V::D expDouble(typename V::D x) {
  using D = typename V::D;
  x = V::maxD(V::minD(x, V::set1D(kArgumentLimit)), V::set1D(-kArgumentLimit));
  const D shifted = V::fmaD(x, V::set1D(kSixteenOverLn2), V::set1D(kRoundShift));
  const D k = V::subD(shifted, V::set1D(kRoundShift));
  const D r = V::fmaD(k, V::set1D(-kLn2Over16Lo), V::fmaD(k, V::set1D(-kLn2Over16Hi), x));
  // Estrin's scheme: short dependency chains let neighbouring blocks overlap.
  const D r2 = V::mulD(r, r);
  const D c23 = V::fmaD(V::set1D(kInvFact3), r, V::set1D(kInvFact2));
  const D c45 = V::fmaD(V::set1D(kInvFact5), r, V::set1D(kInvFact4));
  const D c2to5 = V::fmaD(c45, r2, c23);
  const D p = V::fmaD(c2to5, r2, V::addD(V::set1D(1.0), r));
  // The low 4 bits of `shifted` are k mod 16 and pick 2^(j/16); the next 12
  // are floor(k/16) mod 2^12, which added to the exponent field of the product
  // (1 <= it < 2.1) multiplies it by 2^floor(k/16) exactly, |k| < 2^13 keeping
  // the result a normal number.
  const auto kBits = V::bitsOf(shifted);
  const D product = V::mulD(V::powTable(kBits), p);
  return V::fromBits(V::addI(V::bitsOf(product), V::shiftLeft52(V::shiftRight4(kBits))));
}

// Rare lanes whose result the vector exponential cannot vouch for.
[[gnu::noinline, gnu::cold]] void recomputeLanes(const float* x, float* e, unsigned lanes) {
  for (int l = 0; lanes != 0; ++l, lanes >>= 1)
    if (lanes & 1u) e[l] = static_cast<float>(std::exp(static_cast<double>(x[l])));
}

// e[l] = (float)exp((double)x[l]) for the kLanes values at x; `lanes` marks
// those that count (others may be left unchecked). Gives the number of lanes
// that fell back to std::exp.
template <class V>
PACKSCAN_KERNEL_INLINE int expBlock(const float* x, float* e, unsigned lanes) {
  using D = typename V::D;
  using F = typename V::F;
  const F xs = V::load(x);
  const D low = expDouble<V>(V::widenLow(xs));
  // The last block of a row often counts only lanes of its lower half.
  const D high = lanes >> (V::kLanes / 2) ? expDouble<V>(V::widenHigh(xs)) : low;
  const D bracketLow = V::mulD(low, V::set1D(kBracket));
  const D bracketHigh = V::mulD(high, V::set1D(kBracket));
  const F down = V::narrow(V::subD(low, bracketLow), V::subD(high, bracketHigh));
  const F up = V::narrow(V::addD(low, bracketLow), V::addD(high, bracketHigh));
  V::store(e, down);
  const unsigned redo = (V::bits(V::differ(down, up)) | V::bits(V::isNan(xs))) & lanes;
  if (redo == 0) return 0;
  recomputeLanes(x, e, redo);
  return V::count(redo);
}

}  // namespace
}  // namespace packscan
