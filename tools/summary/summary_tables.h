#pragma once

#include <string>
#include <vector>

#include "table/table_text.h"

namespace packscan::summary {

enum class Table { Runs, Steps, Trials };

const std::vector<std::string>& columnsOf(Table table);

// Writes the header and the rows of the table for the run folders to
// standard output, and each folder's problem to standard error; false when
// the table could not be written.
bool writeTable(Table table, TableFormat format, const std::vector<std::string>& folders);

}  // namespace packscan::summary
