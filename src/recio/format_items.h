#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace packscan {

enum class EditKind { Integer, Real, Text, Skip, RecordEnd, Literal };

// One item of a parsed format, repeat counts already expanded. A literal is
// kept as its place in the format text.
struct EditItem {
  EditKind kind = EditKind::Skip;
  int width = 0;     // I, F, A: field width; X: columns skipped
  int decimals = 0;  // F only
  std::size_t literalStart = 0, literalLength = 0;

  constexpr bool isData() const {
    return kind == EditKind::Integer || kind == EditKind::Real || kind == EditKind::Text;
  }
};

// The widest format of the system expands to 27 items.
inline constexpr int kMaxEditItems = 48;

// A format text parsed into a flat list of items, once; reads and writes then
// walk the list. Parsing is a constant expression, so the format texts of the
// program are parsed, and checked, when it is compiled.
struct FormatItems {
  std::array<EditItem, kMaxEditItems> items{};
  int count = 0;

  constexpr const EditItem* begin() const { return items.data(); }
  constexpr const EditItem* end() const { return items.data() + count; }
  constexpr std::size_t size() const { return static_cast<std::size_t>(count); }
  constexpr const EditItem& operator[](std::size_t k) const { return items[k]; }
  constexpr int dataFields() const {
    int fields = 0;
    for (const EditItem& item : *this) fields += item.isData() ? 1 : 0;
    return fields;
  }
};

namespace format_detail {

// Reached while parsing at compile time, a throw stops the compiler with the
// message; at run time it is an std::invalid_argument.
[[noreturn]] inline void malformed(const char* why) { throw std::invalid_argument(why); }

// Walks a format text, skipping the blanks that carry no meaning outside literals.
struct Cursor {
  std::string_view text;
  std::size_t pos = 0;

  constexpr char peek() {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    return pos < text.size() ? text[pos] : '\0';
  }
  constexpr bool atDigit() {
    const char c = peek();
    return c >= '0' && c <= '9';
  }
  constexpr int number(const char* missing) {
    if (!atDigit()) malformed(missing);
    int value = 0;
    while (atDigit()) {
      value = value * 10 + (text[pos++] - '0');
      if (value > 100000) malformed("format: number too large");
    }
    return value;
  }
};

constexpr void append(FormatItems& format, int repeat, const EditItem& item) {
  for (int k = 0; k < repeat; ++k) {
    if (format.count == kMaxEditItems) malformed("format: too many items");
    format.items[static_cast<std::size_t>(format.count++)] = item;
  }
}

}  // namespace format_detail

// Parses a format text such as "(I4,X,3F10.5,4X,A4)". Blanks outside literals
// carry no meaning. Throws std::invalid_argument on a malformed text.
constexpr FormatItems parseFormatItems(std::string_view text) {
  using namespace format_detail;
  FormatItems format;
  Cursor cursor{text};
  if (cursor.peek() != '(') malformed("format: expected '('");
  ++cursor.pos;
  for (;;) {
    const char c = cursor.peek();
    if (c == ')') break;
    if (c == '/') {
      ++cursor.pos;
      append(format, 1, {EditKind::RecordEnd});
      if (cursor.peek() == ',') ++cursor.pos;
      continue;
    }
    if (c == '\'') {
      const std::size_t close = text.find('\'', cursor.pos + 1);
      if (close == std::string_view::npos) malformed("format: unclosed literal");
      append(format, 1, {EditKind::Literal, 0, 0, cursor.pos + 1, close - cursor.pos - 1});
      cursor.pos = close + 1;
    } else {
      const int repeat = cursor.atDigit() ? cursor.number("format: expected a repeat count") : 1;
      if (repeat == 0) malformed("format: zero count");
      const char letter = cursor.peek();
      ++cursor.pos;
      switch (letter) {
        case 'X':
          append(format, 1, {EditKind::Skip, repeat});
          break;
        case 'I':
          append(format, repeat, {EditKind::Integer, cursor.number("format: expected a field width")});
          break;
        case 'A':
          append(format, repeat, {EditKind::Text, cursor.number("format: expected a field width")});
          break;
        case 'F': {
          const int width = cursor.number("format: expected a field width");
          if (cursor.peek() != '.') malformed("format: expected '.' in F field");
          ++cursor.pos;
          append(format, repeat, {EditKind::Real, width, cursor.number("format: expected decimals")});
          break;
        }
        default:
          malformed("format: unknown edit descriptor");
      }
    }
    const char next = cursor.peek();
    if (next == ',') {
      ++cursor.pos;
    } else if (next != ')' && next != '/') {
      malformed("format: expected ',' or ')'");
    }
  }
  ++cursor.pos;
  if (cursor.peek() != '\0') malformed("format: text after ')'");
  return format;
}

}  // namespace packscan
