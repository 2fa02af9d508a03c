#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recio/format_items.h"
#include "recio/record_file.h"

namespace packscan {

// A value handed to a write, held as the caller holds it.
struct FieldValue {
  EditKind kind;
  std::int32_t integer = 0;
  float real = 0.0f;
  std::string_view text;

  FieldValue(std::int32_t value) : kind(EditKind::Integer), integer(value) {}
  FieldValue(float value) : kind(EditKind::Real), real(value) {}
  template <std::size_t N>
  FieldValue(const std::array<char, N>& value) : kind(EditKind::Text), text(value.data(), N) {}
  FieldValue(double) = delete;  // every real of the system is a 32-bit float
};

// A variable that a read stores one converted field into.
struct Destination {
  EditKind kind;
  std::int32_t* integer = nullptr;
  float* real = nullptr;
  char* text = nullptr;
  int length = 0;

  Destination(std::int32_t& value) : kind(EditKind::Integer), integer(&value) {}
  Destination(float& value) : kind(EditKind::Real), real(&value) {}
  template <std::size_t N>
  Destination(std::array<char, N>& value) : kind(EditKind::Text), text(value.data()), length(static_cast<int>(N)) {}
};

enum class ReadStatus { Ok, ConversionError };

// A real field written without a decimal point whose value the implied
// decimals changed: "15" in an F10.5 field reads 0.00015, not 15. ("0" and a
// field with a point are never noted.)
struct ImpliedDecimals {
  int field = 0;  // which destination of the read took the value, from 0
  int line = 0;
  int firstColumn = 0, lastColumn = 0;
  std::string text;  // the field without its blanks
  float value = 0;   // as read
};

// How a read reports trouble. End of file, and a field that cannot be
// converted without the error branch, throw an input RunFailure whose message
// names `what` (for instance "atom 3 of the coordinate block"). With the error
// branch a conversion failure returns ConversionError and leaves its
// description in conversionFault, when given. Real fields read with implied
// decimals are appended to impliedDecimals, when given.
struct ReadRequest {
  std::string_view what;
  bool errorBranch = false;
  std::string* conversionFault = nullptr;
  std::vector<ImpliedDecimals>* impliedDecimals = nullptr;
};

// ---- Formats known only at run time (tests, fuzzing): checked when used. ----

struct RecordFormat {
  std::string text;
  FormatItems items;
};

// Throws std::invalid_argument on a malformed text.
RecordFormat parseFormat(std::string_view text);

// The records a write of these values produces, without terminators. A value
// of the wrong kind for its field throws std::logic_error.
std::vector<std::string> formatRecords(const RecordFormat& format, std::span<const FieldValue> values);
std::vector<std::string> formatRecords(const RecordFormat& format, std::initializer_list<FieldValue> values);
void write(const RecordFormat& format, RecordFile& file, std::span<const FieldValue> values);

ReadStatus read(const RecordFormat& format, RecordFile& file, std::span<const Destination> destinations,
                const ReadRequest& request);
ReadStatus read(const RecordFormat& format, RecordFile& file, std::initializer_list<Destination> destinations,
                const ReadRequest& request);

// ---- The program's own formats: parsed and checked at compile time. ----

template <class T>
struct FieldKindOf;
template <>
struct FieldKindOf<std::int32_t> {
  static constexpr EditKind kind = EditKind::Integer;
};
template <>
struct FieldKindOf<float> {
  static constexpr EditKind kind = EditKind::Real;
};
template <std::size_t N>
struct FieldKindOf<std::array<char, N>> {
  static constexpr EditKind kind = EditKind::Text;
};

// Marks a layout whose values fill only the leading data fields of its format
// (a header line written with the atom line's format, say); the record then
// ends before the first field without a value.
struct LeadingFields {};
inline constexpr LeadingFields kLeadingFields{};

namespace format_detail {
// Reaching one of these at compile time stops the compiler with its name.
void formatHasMoreDataFieldsThanTheLayoutHasValues();
void layoutHasMoreValuesThanTheFormatHasDataFields();
void valueKindDoesNotMatchItsField();
}  // namespace format_detail

// A format text with the kinds of the values it takes, in order. The
// constructor runs at compile time: a malformed text, a value count that does
// not match the format's data fields, or a value of the wrong kind for its
// field is a compile error.
template <class... Values>
struct RecordLayout {
  std::string_view text;
  FormatItems items;

  consteval RecordLayout(const char* formatText) : RecordLayout(std::string_view(formatText), false) {}
  consteval RecordLayout(std::string_view formatText, LeadingFields) : RecordLayout(formatText, true) {}

 private:
  consteval RecordLayout(std::string_view formatText, bool leadingOnly)
      : text(formatText), items(parseFormatItems(formatText)) {
    constexpr EditKind kinds[] = {FieldKindOf<Values>::kind..., EditKind::Skip};
    const int fields = items.dataFields();
    const int values = static_cast<int>(sizeof...(Values));
    if (values > fields) format_detail::layoutHasMoreValuesThanTheFormatHasDataFields();
    if (values < fields && !leadingOnly) format_detail::formatHasMoreDataFieldsThanTheLayoutHasValues();
    int k = 0;
    for (const EditItem& item : items)
      if (item.isData() && k < values && item.kind != kinds[k++]) format_detail::valueKindDoesNotMatchItsField();
  }
};

// Appends the records of the values, each ended by LF, to `out`.
void appendRecords(std::string& out, std::string_view text, const FormatItems& items,
                   std::span<const FieldValue> values);
void writeRecords(RecordFile& file, std::string_view text, const FormatItems& items,
                  std::span<const FieldValue> values);
ReadStatus readRecords(RecordFile& file, std::string_view text, const FormatItems& items,
                       std::span<const Destination> destinations, const ReadRequest& request);

// Writes the values with the layout. Each value must be of exactly the type
// the layout names: an int where a real belongs does not compile.
template <class... Values, class... Args>
  requires(sizeof...(Args) == sizeof...(Values) && (std::same_as<Args, Values> && ...))
void write(const RecordLayout<Values...>& layout, RecordFile& file, const Args&... values) {
  const std::array<FieldValue, sizeof...(Args)> fields{FieldValue(values)...};
  writeRecords(file, layout.text, layout.items, fields);
}

// Appends the records of the values, with their LF, to a text (a listing being built).
template <class... Values, class... Args>
  requires(sizeof...(Args) == sizeof...(Values) && (std::same_as<Args, Values> && ...))
void append(std::string& out, const RecordLayout<Values...>& layout, const Args&... values) {
  const std::array<FieldValue, sizeof...(Args)> fields{FieldValue(values)...};
  appendRecords(out, layout.text, layout.items, fields);
}

// Reads whole records into the variables, one per value of the layout.
template <class... Values, class... Targets>
  requires(sizeof...(Targets) == sizeof...(Values) && (std::same_as<Targets, Values> && ...))
ReadStatus read(const RecordLayout<Values...>& layout, RecordFile& file, const ReadRequest& request,
                Targets&... targets) {
  const std::array<Destination, sizeof...(Targets)> destinations{Destination(targets)...};
  return readRecords(file, layout.text, layout.items, destinations, request);
}

// An F field as a write lays it out; field conversion. Exposed for tests and
// for the checks of values too wide for their fields.
std::string renderReal(float value, int width, int decimals);
// Empty string on success, otherwise why the field is not a number.
std::string convertInteger(std::string_view field, std::int32_t& value);
std::string convertReal(std::string_view field, int decimals, float& value);

}  // namespace packscan
