#include "geometry/placement.h"

namespace packscan {

void derivePlacement(StepState& step) {
  step.RY = (step.SH * (step.A * 0.5f)) - (step.CH * (step.B * 0.5f));
  step.RZ = (step.CH * (step.A * 0.5f)) + ((step.B * 0.5f) * step.SH);
  step.TY = -(step.CH * step.B);
  step.TZ = step.SH * step.B;
}

}  // namespace packscan
