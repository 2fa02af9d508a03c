#pragma once

#include <string>
#include <vector>

namespace packscan {

enum class TableFormat { Csv, Jsonl };

// One cell of an output row. An absent cell is empty in CSV and null in JSON;
// a number keeps the digits it was printed with.
struct Cell {
  enum Kind { Absent, Number, Text, Boolean };
  Kind kind = Absent;
  std::string value;
};

Cell absentCell();
Cell numberCell(std::string digits);
Cell textCell(std::string text);
Cell booleanCell(bool value);

// The first line of a CSV table (with its line end); JSON lines have none.
std::string headerLine(TableFormat format, const std::vector<std::string>& columns);
// One row with its line end: a CSV line, or a JSON object keyed by the columns.
// CSV keeps the bytes of a text as they are (a name is a folder's name); JSON
// is always valid UTF-8, a byte that is not part of a UTF-8 character giving
// U+FFFD.
std::string rowLine(TableFormat format, const std::vector<std::string>& columns, const std::vector<Cell>& cells);

}  // namespace packscan
