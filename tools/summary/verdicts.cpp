#include "verdicts.h"

#include <cmath>

#include "energy/type_table.h"
#include "model/diagnostics.h"
#include "molecule/molecule_checks.h"
#include "search/pattern_search.h"

namespace packscan::summary {
namespace {

bool anyWithoutNumber(const TableValues& values) {
  for (const ReportValue& value : values)
    if (!value.present) return true;
  return false;
}

}  // namespace

MoleculeRow judgeMolecule(const ReportEcho& echo) {
  const int NATOM = echo.run.NATOM;
  MoleculeRow row;
  TypeTable types;
  const bool everyTypeHasParameters = assignTypeParameters(echo.cood, echo.run, types, RunContext{});
  row.verdict = packscan::judgeMolecule(echo.cood, NATOM, everyTypeHasParameters);
  // Rounded to the five decimals of the charges, so that a sum of rounding errors shows as 0.
  row.verdict.netCharge = std::round(row.verdict.netCharge * 1e5) / 1e5 + 0.0;
  const Molecule molecule = moleculeOfStore(echo.cood, NATOM);
  row.formula = summarise(molecule).formula;
  row.atoms = NATOM;
  for (const Atom& atom : molecule.atoms)
    if (atom.element != "H" && atom.element != "D") ++row.heavyAtoms;
  return row;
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
      verdict.flags |= kStepUnresolved;
    }
    const ReportValue& printed = step.summary[kTotalColumn];
    if (printed.present) {
      verdict.total = printed.number;
      verdict.totalText = printed.text;
    } else if (verdict.geometry && std::isfinite(verdict.geometry->total)) {
      verdict.total = verdict.geometry->total;  // too wide for the report's field
      verdict.totalText = fixedText(verdict.geometry->total, 4);
    }
    if (verdict.geometry && (verdict.geometry->closestAB.distance < kCloseContact ||
                             verdict.geometry->closestAC.distance < kCloseContact))
      verdict.flags |= kStepContact;
    if (anyWithoutNumber(step.end) || anyWithoutNumber(step.summary)) verdict.flags |= kStepAsterisks;
    if (step.trials >= kTrialBound) verdict.flags |= kStepTrialBound;
    verdict.physical = verdict.flags == 0 && (run.molecule.verdict.flags & kMoleculeDisqualifying) == 0;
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

std::string stepFlagText(unsigned flags) {
  std::string text;
  for (const std::string& name : packscan::stepFlagNames(flags)) text += (text.empty() ? "" : " ") + name;
  if (flags & kStepUnresolved) text += (text.empty() ? "" : " ") + std::string("unresolved");
  return text;
}

std::string moleculeFlagText(unsigned flags) {
  std::string text;
  for (const std::string& name : packscan::moleculeFlagNames(flags)) text += (text.empty() ? "" : " ") + name;
  return text;
}

}  // namespace packscan::summary
