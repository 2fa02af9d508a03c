#pragma once

#include "model/run_events.h"
#include "output/report_writer.h"
#include "output/xyz_writer.h"

namespace packscan {

// The report rb872.dat and the coordinate files coord1.xyz .. coord12.xyz of
// a run, written from the run's events as they come: the one place that
// decides which record each event makes.
struct RunFiles {
  ReportWriter report;
  XyzWriter xyz;
};

void writeRunEvent(const RunEvent& event, RunFiles& files);

// An observer that writes the files.
inline RunObserver runFilesObserver(RunFiles& files) {
  return {[](const RunEvent& event, void* context) { writeRunEvent(event, *static_cast<RunFiles*>(context)); },
          &files};
}

}  // namespace packscan
