#pragma once

#include <string>
#include <vector>

#include "table/table_text.h"

namespace packscan::summary {

enum class Table { Runs, Steps, Trials };

const std::vector<std::string>& columnsOf(Table table);

// The name a folder goes by in the table: its last path component.
std::string folderName(const std::string& folder);

// Writes the header and the rows of the table for the run folders to
// standard output, and each folder's problem to standard error; false when
// the table could not be written.
bool writeTable(Table table, TableFormat format, const std::vector<std::string>& folders);

}  // namespace packscan::summary
