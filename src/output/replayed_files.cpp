#include "output/replayed_files.h"

#include "output/run_files.h"
#include "recio/record_file.h"

namespace packscan {

std::vector<std::pair<std::string, std::string>> replayedRunFiles(const RunTrace& trace,
                                                                  const std::vector<SearchPath>& paths,
                                                                  const std::vector<RunWarning>& warnings) {
  std::vector<RecordFile> outputs;
  outputs.push_back(openOutputMemory("rb872.dat"));
  for (int k = 1; k <= kOrientationSteps; ++k) outputs.push_back(openOutputMemory("coord" + std::to_string(k) + ".xyz"));
  RunFiles files{{&outputs[0]}, {}};
  for (int k = 1; k <= kOrientationSteps; ++k) files.xyz.files[k - 1] = &outputs[static_cast<std::size_t>(k)];
  RunContext context;
  addObserver(context, runFilesObserver(files));
  replayTrace(trace, paths, warnings, context);
  std::vector<std::pair<std::string, std::string>> texts;
  for (const RecordFile& file : outputs) texts.emplace_back(file.name, memoryOutput(file));
  return texts;
}

}  // namespace packscan
