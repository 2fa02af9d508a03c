#include "verdicts.h"

#include <cmath>

#include "elements.h"
#include "geometry/contacts.h"
#include "model/diagnostics.h"
#include "molecule_checks.h"
#include "search/pattern_search.h"

namespace packscan::summary {
namespace {

std::string trimmedLabel(const Label& label) {
  std::string text(label.data(), label.size());
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string names(unsigned flags, const char* const* all, std::size_t count) {
  std::string text;
  for (std::size_t k = 0; k < count; ++k)
    if (flags & (1u << k)) text += (text.empty() ? "" : " ") + std::string(all[k]);
  return text;
}

bool anyWithoutNumber(const TableValues& values) {
  for (const ReportValue& value : values)
    if (!value.present) return true;
  return false;
}

}  // namespace

MoleculeVerdict judgeMolecule(const ReportEcho& echo) {
  const Cood& cood = echo.cood;
  const int NATOM = echo.run.NATOM;
  listing::Molecule molecule;
  MoleculeVerdict verdict;
  for (int j = 1; j <= NATOM; ++j) {
    const std::string label = trimmedLabel(cood.NAME2[j]);
    const std::string symbol = listing::elementSymbol(label);
    listing::Atom atom;
    atom.element = symbol.empty() ? label : symbol;
    atom.x = cood.X[j];
    atom.y = cood.Y[j];
    atom.z = cood.Z[j];
    molecule.atoms.push_back(atom);
    if (atom.element != "H" && atom.element != "D") ++verdict.heavyAtoms;
    const int slot = typeSlot(cood.ITYPE[j]);
    if (echo.types.EPS[slot] == 0.0f && echo.types.RSTAR[slot] == 0.0f) verdict.flags |= kFlagNoParameters;
  }
  const listing::MoleculeSummary summary = listing::summarise(molecule);
  verdict.formula = summary.formula;
  verdict.atoms = NATOM;
  // Rounded to the five decimals of the charges, so that a sum of rounding errors shows as 0.
  verdict.netCharge = std::round(netCharge(cood, NATOM) * 1e5) / 1e5 + 0.0;
  verdict.planeRms = summary.rmsFromPlane;
  if (std::fabs(verdict.netCharge) > kNetChargeLimit) verdict.flags |= kFlagNetCharge;
  if (verdict.planeRms > listing::kFlatnessTolerance) verdict.flags |= kFlagNonFlat;
  return verdict;
}

RunVerdict judgeRun(const ReportContent& report) {
  RunVerdict run;
  if (!report.complete) return run;
  run.molecule = judgeMolecule(report.echo);
  for (const StepReport& step : report.steps) {
    StepVerdict verdict;
    verdict.report = &step;
    if (step.resolved && report.echo.rebuildable && step.fai.present) {
      SearchPath path;
      path.decisions = step.decisions;
      if (step.kept.number > 0)
        path.printed = PlacementPoint{step.kept.a.number, step.kept.b.number, step.kept.rx.number};
      verdict.geometry = stepGeometry(report.echo, step.fai.number, path);
    } else {
      verdict.flags |= kFlagUnresolved;
    }
    const ReportValue& printed = step.summary[kTotalColumn];
    if (printed.present) {
      verdict.total = printed.number;
      verdict.totalText = printed.text;
    } else if (verdict.geometry && std::isfinite(verdict.geometry->total)) {
      verdict.total = verdict.geometry->total;  // too wide for the report's field
      verdict.totalText = fixedText(verdict.geometry->total, 4);
    }
    if (verdict.geometry &&
        (verdict.geometry->closestAB < kCloseContact || verdict.geometry->closestAC < kCloseContact))
      verdict.flags |= kFlagContact;
    if (anyWithoutNumber(step.end) || anyWithoutNumber(step.summary)) verdict.flags |= kFlagAsterisks;
    if (step.trials >= kTrialBound) verdict.flags |= kFlagTrialBound;
    verdict.physical = verdict.flags == 0 && (run.molecule.flags & kDisqualifying) == 0;
    run.steps.push_back(std::move(verdict));
  }
  for (int k = 0; k < static_cast<int>(run.steps.size()); ++k) {
    const StepVerdict& step = run.steps[static_cast<std::size_t>(k)];
    if (!step.total) continue;
    auto lowerThan = [&](int other) {
      return other < 0 || *step.total < *run.steps[static_cast<std::size_t>(other)].total;
    };
    if (lowerThan(run.lowest)) run.lowest = k;
    if (step.physical && lowerThan(run.best)) run.best = k;
  }
  return run;
}

std::string stepFlagNames(unsigned flags) {
  static const char* const all[] = {"contact", "asterisks", "trial-bound", "unresolved"};
  return names(flags, all, std::size(all));
}

std::string moleculeFlagNames(unsigned flags) {
  static const char* const all[] = {"net-charge", "no-parameters", "non-flat"};
  return names(flags, all, std::size(all));
}

}  // namespace packscan::summary
