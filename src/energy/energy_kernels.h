#pragma once

// The interface of the vector kernels. Each kernel lives in its own file,
// compiled for one instruction set, and sees only these plain structs, so no
// code built for a wider instruction set can end up shared with the rest of
// the program.

namespace packscan {

// Molecule A and the per-run constants, as pointers to entry 0 of arrays
// indexed from 1. Reads may run past entry NATOM up to entry 127.
struct KernelMolecule {
  const float* X;
  const float* Y;
  const float* Z;
  const float* Q;      // charge of copy atom j (the image of atom j of A)
  const float* Q1380;  // Q(i) * 1380
  const float* EPSIJ;  // row j starts at EPSIJ + j * kernelRowStride
  const float* R0IJ;
  int NATOM;           // 0..100
};

inline constexpr int kernelRowStride = 128;

struct KernelCopy {
  const float* CX;
  const float* CY;
  const float* CZ;
};

struct KernelSums {
  float EVDW;
  float ECOUL;
};

// Above this RHO the repulsion exp(-(12 * RHO)) * 184000 is below half an ulp
// of the dispersion 2.25 / RHO^6, so the bracket of the van der Waals term is
// the same whether the exponential is evaluated or taken as 0 (the last RHO at
// which the repulsion still changes a bit is 2.9164). Checked for every float
// by bench/bracket_exhaustive.
inline constexpr float kernelRepulsionNegligibleAbove = 3.0f;

// Which exponentials of a row of terms a kernel evaluates: those of every
// lane, or only those of the lanes whose RHO is at most the bound above (or
// NaN), packed into whole blocks, or, row by row, whichever needs fewer blocks
// of exponentials. All three give the same bits; the program uses PerRow.
enum class ExpLanes { PerRow, All, Needed };

// EVDW and ECOUL of A with each of `count` copies (1 or 2), every sum in the
// order copy atom j outer, atom i of A inner. Two copies advance side by side.
void energySumsSse2(const KernelMolecule& molecule, const KernelCopy* copies, int count, KernelSums* sums,
                    ExpLanes expLanes);
void energySumsAvx2(const KernelMolecule& molecule, const KernelCopy* copies, int count, KernelSums* sums,
                    ExpLanes expLanes);
void energySumsAvx512(const KernelMolecule& molecule, const KernelCopy* copies, int count, KernelSums* sums,
                      ExpLanes expLanes);

// out[k] = (float)exp((double)x[k]) by the kernel's own exponential, for n a
// multiple of 16. Gives the number of lanes that had to fall back to std::exp.
long expLanesSse2(const float* x, float* out, long n);
long expLanesAvx2(const float* x, float* out, long n);
long expLanesAvx512(const float* x, float* out, long n);

// out[k] = the bracket of the van der Waals term at RHO[k], for any n, formed
// by the kernel's own row code: RHO taken in rows of up to 112 values. Gives
// the number of lanes that fell back to std::exp.
long bracketsSse2(const float* RHO, float* out, long n, ExpLanes expLanes);
long bracketsAvx2(const float* RHO, float* out, long n, ExpLanes expLanes);
long bracketsAvx512(const float* RHO, float* out, long n, ExpLanes expLanes);

}  // namespace packscan
