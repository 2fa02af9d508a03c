#pragma once

#include <optional>
#include <vector>

#include "model/cood.h"
#include "model/run_values.h"
#include "report_read.h"
#include "search/pattern_search.h"

namespace packscan::summary {

// a, b and Rx of a point of a step's search.
struct PlacementPoint {
  float A = 0, B = 0, RXB = 0;
};

// Where a step's search went: whether it kept each trial, in order, and the
// point of the last kept trial as its row prints it (five decimals).
struct ReplayPath {
  std::vector<bool> decisions;  // empty: the start
  std::optional<PlacementPoint> printed;
};

// The three molecules of one orientation step at one point, and what they give.
struct StepGeometry {
  PlacementPoint point;  // the point given, or the step's start
  // The replayed search ran to the end of its path without finishing by
  // itself: with a path of kTrialBound trials, it stopped at its bound.
  bool stoppedAtBound = false;
  Cood molecules;        // A turned to the step's orientation (X, Y, Z), the copies B (XB..) and C (XC..)
  PairEnergy EAB, EAC;
  float total = 0;                // EAC + 2 EAB, as the search forms it
  Contact closestAB, closestAC;  // distance NaN when no pair of atoms compares
};

// The search run again from `start` with its decisions scripted (each trial
// kept or not, in order), in the search's own arithmetic: the point it held
// at the end; stoppedAtBound says whether it ran to the end of the path
// without finishing by itself, which for a path of kTrialBound trials is the
// library's trial-bound (a search that finishes on its last trial is not).
SearchPoint replaySearch(const SearchPoint& start, const std::vector<bool>& decisions, bool& stoppedAtBound);

// Builds A, B and C as the run built them at orientation FAI, at the point
// where the search path ends, and takes both energies and the closest atom
// pairs. The path is replayed from the step's start with the search's own
// moves, which gives the run's own bits of a, b and Rx; where the replay does
// not end on the printed point (a report not written by packscan), the
// printed point stands. The molecule and the run values come from the
// report's input echo.
//
// This is the one place where packscan-summary and packscan-packing redo the
// core's work, with the core's own functions.
StepGeometry stepGeometry(const ReportEcho& echo, float FAI, const ReplayPath& path);

}  // namespace packscan::summary
