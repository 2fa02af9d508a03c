#include "geometry/initial_placement.h"

#include "geometry/copies.h"
#include "model/single_math.h"

namespace packscan {
namespace {

// Negates values below zero only, so a negative zero stays a negative zero.
float magnitude(float value) { return value < 0.0f ? -value : value; }

}  // namespace

InitialPlacement initialPlacement(Cood& cood, RunParameters& run, const EnergyModel& energy) {
  InitialPlacement p;
  const float RX = run.RX, RY = run.RY, RZ = run.RZ;
  p.RX = RX;
  p.RY = RY;
  p.RZ = RZ;
  p.THETAU = run.THETAU;
  run.SGN = RY < 0.0f ? -1.0f : 1.0f;
  if (run.SGNIN != 0.0f) run.SGN = run.SGNIN;  // a NaN compares unequal and is taken too
  p.SGN = run.SGN;

  const float halfAngle = (0.5f * run.THETAU) * DEG2RAD;
  const float CH = cosSingle(halfAngle);
  const float SH = sinSingle(halfAngle);

  const float absRX = magnitude(RX), absRY = magnitude(RY), absRZ = magnitude(RZ);
  float RY0 = (SH * absRZ) + (CH * absRY);
  float RZ0 = (CH * absRZ) - (SH * absRY);
  const float DELTA = atanSingle(absRX / RZ0) / DEG2RAD;  // RZ0 with its sign
  RY0 = magnitude(RY0);
  RZ0 = magnitude(RZ0);

  float BI = RY0 + RY0;
  float AI = (RZ0 + RZ0) / cosSingle(DELTA * DEG2RAD);
  const float* P = cood.P.data();
  p.edgesExchanged = P[2] > P[1];
  if (p.edgesExchanged) {
    BI = AI;
    AI = RY0 + RY0;
  }

  run.TX = 0.0f;
  float TY = CH * (run.SGN * BI);
  float TZ = SH * BI;
  if (RZ < 0.0f) {
    TY = -TY;
    TZ = -TZ;
  }
  float BMIN = P[2];
  if (BMIN > P[3]) BMIN = P[3];

  p.CH = CH;
  p.SH = SH;
  p.RY0 = RY0;
  p.RZ0 = RZ0;
  p.DELTA = DELTA;
  p.P1 = P[1];
  p.AI = AI;
  p.BMIN = BMIN;
  p.BI = BI;
  p.TX = run.TX;
  p.TY = TY;
  p.TZ = TZ;

  buildCopies(cood, run.NATOM, {RX, RY, RZ, CH, SH, run.SGN, run.TX, TY, TZ});
  p.EAB = copyEnergy(energy, cood.XB, cood.YB, cood.ZB);
  p.EAC = copyEnergy(energy, cood.XC, cood.YC, cood.ZC);
  return p;
}

}  // namespace packscan
