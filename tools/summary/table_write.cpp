#include "table_write.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace packscan::summary {
namespace {

// A field holding a comma, a quote or a line end is quoted, its quotes doubled.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      quoted += escape;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the text is a number as JSON writes one: -?(0|[1-9]d*)(.d+)?([eE][+-]?d+)?
bool isJsonNumber(const std::string& text) {
  std::size_t k = 0;
  const std::size_t n = text.size();
  if (k < n && text[k] == '-') ++k;
  if (k == n || !isDigit(text[k])) return false;
  if (text[k] == '0') {
    ++k;
  } else {
    while (k < n && isDigit(text[k])) ++k;
  }
  if (k < n && text[k] == '.') {
    if (++k == n || !isDigit(text[k])) return false;
    while (k < n && isDigit(text[k])) ++k;
  }
  if (k < n && (text[k] == 'e' || text[k] == 'E')) {
    if (++k < n && (text[k] == '+' || text[k] == '-')) ++k;
    if (k == n || !isDigit(text[k])) return false;
    while (k < n && isDigit(text[k])) ++k;
  }
  return k == n;
}

// Printed digits that JSON does not take as they are (".5", "5.") go out as
// the shortest text of the same double.
std::string jsonNumber(const std::string& digits) {
  if (isJsonNumber(digits)) return digits;
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::strtod(digits.c_str(), nullptr));
  return std::string(buffer, result.ptr);
}

}  // namespace

Cell absentCell() { return {}; }
Cell numberCell(std::string digits) { return {Cell::Number, std::move(digits)}; }
Cell textCell(std::string text) { return {Cell::Text, std::move(text)}; }

std::string headerLine(TableFormat format, const std::vector<std::string>& columns) {
  if (format == TableFormat::Jsonl) return {};
  std::string line;
  for (std::size_t k = 0; k < columns.size(); ++k) line += (k ? "," : "") + csvField(columns[k]);
  return line + "\n";
}

std::string rowLine(TableFormat format, const std::vector<std::string>& columns,
                    const std::vector<Cell>& cells) {
  std::string line = format == TableFormat::Jsonl ? "{" : "";
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const Cell& cell = cells[k];
    if (format == TableFormat::Csv) {
      line += (k ? "," : "") + csvField(cell.value);
      continue;
    }
    line += (k ? ", " : "") + jsonString(columns[k]) + ": ";
    switch (cell.kind) {
      case Cell::Absent: line += "null"; break;
      case Cell::Number: line += jsonNumber(cell.value); break;
      case Cell::Text: line += jsonString(cell.value); break;
    }
  }
  return line + (format == TableFormat::Jsonl ? "}\n" : "\n");
}

}  // namespace packscan::summary
