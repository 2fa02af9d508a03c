#include "table/table_text.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace packscan {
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

// The length of the UTF-8 character at text[at] and its code point; 0 when
// the bytes there are not one (a stray continuation byte, a sequence cut
// short, an overlong form, a surrogate, beyond U+10FFFF).
std::size_t utf8Character(const std::string& text, std::size_t at, std::uint32_t& code) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  std::uint32_t least = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, code = lead & 0x1fu, least = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, code = lead & 0x0fu, least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, code = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xc0u) != 0x80u) return 0;
    code = (code << 6) | (byte(at + k) & 0x3fu);
  }
  if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

void appendEscape(std::string& out, std::uint32_t code) {
  char escape[16];
  std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
  out += escape;
}

// Control characters, and the characters that some readers take for line
// ends (U+0085, U+2028, U+2029), go out as escapes, so a JSON line is one
// line for every reader.
std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t code = 0;
    const std::size_t length = utf8Character(text, at, code);
    if (length == 0) {
      quoted += "\xef\xbf\xbd";  // U+FFFD REPLACEMENT CHARACTER
      ++at;
      continue;
    }
    if (code == '"' || code == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(code);
    } else if (code < 0x20 || code == 0x7f || code == 0x85 || code == 0x2028 || code == 0x2029) {
      appendEscape(quoted, code);
    } else {
      quoted.append(text, at, length);
    }
    at += length;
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
Cell booleanCell(bool value) { return {Cell::Boolean, value ? "true" : "false"}; }

std::string headerLine(TableFormat format, const std::vector<std::string>& columns) {
  if (format == TableFormat::Jsonl) return {};
  std::string line;
  for (std::size_t k = 0; k < columns.size(); ++k) line += (k ? "," : "") + csvField(columns[k]);
  return line + "\n";
}

std::string rowLine(TableFormat format, const std::vector<std::string>& columns, const std::vector<Cell>& cells) {
  std::string line = format == TableFormat::Jsonl ? "{" : "";
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const Cell& cell = cells[k];
    if (format == TableFormat::Csv) {
      line += (k ? "," : "") + csvField(cell.value);
      continue;
    }
    line += (k ? ", " : "") + jsonString(columns[k]) + ": ";
    switch (cell.kind) {
      case Cell::Absent:
        line += "null";
        break;
      case Cell::Number:
        line += jsonNumber(cell.value);
        break;
      case Cell::Text:
        line += jsonString(cell.value);
        break;
      case Cell::Boolean:
        line += cell.value;
        break;
    }
  }
  return line + (format == TableFormat::Jsonl ? "}\n" : "\n");
}

}  // namespace packscan
