#include "recio/record_format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "model/diagnostics.h"

namespace packscan {
namespace {

void appendBlanks(std::string& out, std::size_t count) { out.append(count, ' '); }

// Right-justifies `length` characters in a field of `width`; asterisks fill a
// field that is too narrow for them.
void appendJustified(std::string& out, const char* text, std::size_t length, int width) {
  const auto columns = static_cast<std::size_t>(width);
  if (length > columns) {
    out.append(columns, '*');
    return;
  }
  appendBlanks(out, columns - length);
  out.append(text, length);
}

constexpr std::uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000};

// |value| * 10^decimals rounded to an integer, halfway cases to even; false
// when 64-bit arithmetic cannot hold it. The value is m * 2^shift exactly
// with m below 2^24, so the product fits 64 bits for every value below 2^44
// with at most five decimals, which covers every value a field can show.
bool scaledMagnitude(float value, int decimals, std::uint64_t& scaled) {
  if (decimals > 5) return false;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const int biased = static_cast<int>((bits >> 23) & 0xffu);
  std::uint64_t mantissa = bits & 0x7fffffu;
  int shift = -149;  // subnormals and zero
  if (biased != 0) {
    mantissa |= 0x800000u;
    shift = biased - 150;
  }
  const std::uint64_t scale = kPowersOfTen[decimals];
  if (shift >= 0) {
    if (shift > 20) return false;
    scaled = (mantissa << shift) * scale;
  } else if (-shift >= 64) {
    scaled = 0;  // below half of the last decimal
  } else {
    const std::uint64_t numerator = mantissa * scale;
    const int drop = -shift;
    scaled = numerator >> drop;
    const std::uint64_t rest = numerator & ((std::uint64_t{1} << drop) - 1);
    const std::uint64_t half = std::uint64_t{1} << (drop - 1);
    if (rest > half || (rest == half && (scaled & 1))) ++scaled;
  }
  return true;
}

// Two decimal digits per entry, "00" to "99".
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int k = 0; k < 100; ++k) {
    pairs[static_cast<std::size_t>(2 * k)] = static_cast<char>('0' + k / 10);
    pairs[static_cast<std::size_t>(2 * k + 1)] = static_cast<char>('0' + k % 10);
  }
  return pairs;
}();

// Writes the digits of `value` so that they end before `end`, `count` of them
// (leading zeros included), or as many as it takes when count is 0; gives
// where they start.
char* digitsBefore(char* end, std::uint64_t value, int count) {
  char* p = end;
  while (value >= 100 || (count > 0 && end - p + 2 <= count)) {
    const std::size_t pair = 2 * static_cast<std::size_t>(value % 100);
    value /= 100;
    *--p = kDigitPairs[pair + 1];
    *--p = kDigitPairs[pair];
  }
  if (value >= 10 || (count > 0 && end - p + 2 <= count)) {
    const std::size_t pair = 2 * static_cast<std::size_t>(value);
    *--p = kDigitPairs[pair + 1];
    *--p = kDigitPairs[pair];
  } else if (value > 0 || end - p < (count > 0 ? count : 1)) {
    *--p = static_cast<char>('0' + value);
  }
  return p;
}

// The F field of a finite value that scaledMagnitude can hold. The text is
// laid out from the right, fraction first, with the blanks in front of it, and
// appended in one piece.
void appendScaled(std::string& out, bool negative, std::uint64_t scaled, int width, int decimals) {
  char text[32];
  char* const end = text + sizeof text;
  char* p = end;
  const std::uint64_t whole = scaled / kPowersOfTen[decimals];
  if (decimals > 0) {
    p = digitsBefore(p, scaled % kPowersOfTen[decimals], decimals);
    *--p = '.';
  }
  // The "0" before the point goes only when the field has no room for it.
  const bool dropZero = whole == 0 && decimals > 0 && (end - p) + 1 + (negative ? 1 : 0) > width;
  if (!dropZero) p = digitsBefore(p, whole, 0);
  // Every negative value keeps its sign, also negative zero and values that round to zero.
  if (negative) *--p = '-';
  const auto length = static_cast<std::size_t>(end - p);
  const auto columns = static_cast<std::size_t>(width);
  if (length > columns) {
    out.append(columns, '*');
    return;
  }
  if (columns <= sizeof text) {
    std::fill(end - columns, p, ' ');
    out.append(end - columns, columns);
    return;
  }
  out.append(columns - length, ' ');
  out.append(p, length);
}

// The field as a diagnostic quotes it: blanks trimmed, unprintable bytes escaped.
std::string quoteField(std::string_view field) {
  const auto first = field.find_first_not_of(' ');
  if (first == std::string_view::npos) return "\"\"";
  field = field.substr(first, field.find_last_not_of(' ') - first + 1);
  return "\"" + escapeUnprintable(field, "\"\\") + "\"";
}

std::string withoutBlanks(std::string_view field) {
  std::string kept;
  for (char c : field)
    if (c != ' ') kept.push_back(c);
  return kept;
}

bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

// A tab shows as \x09 in the quoted field, which tells a reader nothing;
// the message names it and says why it cannot stand there.
std::string fieldFailure(const RecordFile& file, std::size_t column, int width, std::string_view field,
                         const std::string& reason, std::string_view what) {
  const bool tab = field.find('\t') != std::string_view::npos;
  std::string message = file.name + ":" + std::to_string(file.lineNumber) + ": columns " +
                        std::to_string(column + 1) + "-" + std::to_string(column + width) + " hold " +
                        quoteField(field);
  if (tab) message += ", where \\x09 is a tab";
  message += ": " + reason + " (" + std::string(what) + ")";
  if (tab)
    message += "; " + file.name + " is a fixed-column listing: put each value in its columns with blanks, not tabs";
  return message;
}

[[noreturn]] void failEndOfFile(const RecordFile& file, std::string_view what) {
  throw RunFailure{FailureKind::Input, file.name + ":" + std::to_string(file.lineNumber + 1) +
                                           ": end of file while reading " + std::string(what)};
}

// Notes a real field whose digits carry no decimal point when the implied
// decimals change its value: the digits read as written would give another.
void noteImpliedDecimals(const RecordFile& file, std::size_t column, const EditItem& item, std::string_view field,
                         float value, int destination, std::vector<ImpliedDecimals>& notes) {
  if (item.decimals == 0 || field.find('.') != std::string_view::npos) return;
  float asWritten = 0.0f;
  if (convertReal(field, 0, asWritten).empty() && asWritten == value) return;
  notes.push_back({destination, file.lineNumber, static_cast<int>(column) + 1, static_cast<int>(column) + item.width,
                   withoutBlanks(field), value});
}

void nextRecord(RecordFile& file, std::string_view what) {
  if (!readRecord(file)) failEndOfFile(file, what);
}

[[noreturn]] void mismatch(const char* side, std::string_view text) {
  throw std::logic_error(std::string(side) + " does not match its field in " + std::string(text));
}

void appendInteger(std::string& out, std::int32_t value, int width) {
  char buffer[16];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  appendJustified(out, buffer, static_cast<std::size_t>(end - buffer), width);
}

void appendReal(std::string& out, float value, int width, int decimals) {
  std::uint64_t scaled = 0;
  if (std::isfinite(value) && scaledMagnitude(value, decimals, scaled)) {
    appendScaled(out, std::signbit(value), scaled, width, decimals);
    return;
  }
  if (std::isnan(value)) {
    appendJustified(out, "NaN", 3, width);
  } else if (std::isinf(value)) {
    const std::string_view name = value > 0 ? (width >= 8 ? "Infinity" : "Inf") : (width >= 9 ? "-Infinity" : "-Inf");
    appendJustified(out, name.data(), name.size(), width);
  } else {
    // Values beyond 64-bit arithmetic, or with more decimals: glibc prints them exactly as well.
    const double wide = static_cast<double>(value);
    std::string text(static_cast<std::size_t>(std::snprintf(nullptr, 0, "%.*f", decimals, wide)) + 1, '\0');
    text.resize(static_cast<std::size_t>(std::snprintf(text.data(), text.size(), "%.*f", decimals, wide)));
    const std::size_t zero = text[0] == '-' ? 1 : 0;
    if (text.size() > static_cast<std::size_t>(width) && text.compare(zero, 2, "0.") == 0) text.erase(zero, 1);
    appendJustified(out, text.data(), text.size(), width);
  }
}

}  // namespace

RecordFormat parseFormat(std::string_view text) { return {std::string(text), parseFormatItems(text)}; }

std::string renderReal(float value, int width, int decimals) {
  std::string out;
  appendReal(out, value, width, decimals);
  return out;
}

std::string convertInteger(std::string_view field, std::int32_t& value) {
  const std::string digits = withoutBlanks(field);
  std::size_t pos = 0;
  bool negative = false;
  if (pos < digits.size() && (digits[pos] == '+' || digits[pos] == '-')) negative = digits[pos++] == '-';
  if (digits.empty()) {
    value = 0;
    return {};
  }
  if (pos == digits.size()) return "not an integer";
  std::int64_t magnitude = 0;
  for (; pos < digits.size(); ++pos) {
    if (!isDigitChar(digits[pos])) return "not an integer";
    magnitude = magnitude * 10 + (digits[pos] - '0');
    if (magnitude > 2147483648LL) return "out of range for a 32-bit integer";
  }
  if (!negative && magnitude > 2147483647LL) return "out of range for a 32-bit integer";
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return {};
}

std::string convertReal(std::string_view field, int decimals, float& value) {
  const std::string text = withoutBlanks(field);
  if (text.empty()) {
    value = 0.0f;
    return {};
  }
  std::size_t pos = 0;
  bool negative = false;
  if (text[pos] == '+' || text[pos] == '-') negative = text[pos++] == '-';

  std::string digits;
  int digitsAfterPoint = 0;
  bool point = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (isDigitChar(c)) {
      digits.push_back(c);
      if (point) ++digitsAfterPoint;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits.empty()) return "not a number";

  std::int64_t exponent = 0;
  if (pos < text.size()) {
    const char c = text[pos];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') ++pos;
    else if (c != '+' && c != '-') return "not a number";
    bool exponentNegative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) exponentNegative = text[pos++] == '-';
    if (pos == text.size()) return "not a number";
    for (; pos < text.size(); ++pos) {
      if (!isDigitChar(text[pos])) return "not a number";
      if (exponent < 1000000) exponent = exponent * 10 + (text[pos] - '0');
    }
    if (exponentNegative) exponent = -exponent;
  }

  // Without a point the last `decimals` digits are decimals.
  const int scale = point ? digitsAfterPoint : decimals;
  const std::int64_t decimalExponent = exponent - scale;
  const std::string canonical = digits + "e" + std::to_string(decimalExponent);
  float magnitude = 0.0f;
  const auto result = std::from_chars(canonical.data(), canonical.data() + canonical.size(), magnitude);
  if (result.ec == std::errc::result_out_of_range) {
    // Below the smallest subnormal the value is zero; above the largest float it is refused.
    const std::size_t firstNonZero = digits.find_first_not_of('0');
    const std::int64_t leadingPower = decimalExponent + static_cast<std::int64_t>(digits.size() - firstNonZero) - 1;
    if (leadingPower >= 0) return "out of range for a 32-bit real";
    magnitude = 0.0f;
  } else if (result.ec != std::errc()) {
    return "not a number";
  }
  value = negative ? -magnitude : magnitude;
  return {};
}

void appendRecords(std::string& out, std::string_view text, const FormatItems& items,
                   std::span<const FieldValue> values) {
  std::size_t pendingSkip = 0;
  auto next = values.begin();
  for (const EditItem& item : items) {
    switch (item.kind) {
      case EditKind::Integer:
      case EditKind::Real:
      case EditKind::Text: {
        // The record ends at the first data field without a value.
        if (next == values.end()) goto done;
        const FieldValue& value = *next++;
        if (value.kind != item.kind) mismatch("value", text);
        appendBlanks(out, pendingSkip);
        pendingSkip = 0;
        if (item.kind == EditKind::Integer) {
          appendInteger(out, value.integer, item.width);
        } else if (item.kind == EditKind::Real) {
          appendReal(out, value.real, item.width, item.decimals);
        } else {
          const std::string_view shown = value.text.substr(0, static_cast<std::size_t>(item.width));
          out += shown;
          appendBlanks(out, static_cast<std::size_t>(item.width) - shown.size());
        }
        break;
      }
      case EditKind::Literal:
        appendBlanks(out, pendingSkip);
        pendingSkip = 0;
        out += text.substr(item.literalStart, item.literalLength);
        break;
      case EditKind::Skip:
        pendingSkip += static_cast<std::size_t>(item.width);
        break;
      case EditKind::RecordEnd:
        out += '\n';
        pendingSkip = 0;
        break;
    }
  }
done:
  // A skip still pending here adds nothing: no record ends in blanks from a skip.
  out += '\n';
}

void writeRecords(RecordFile& file, std::string_view text, const FormatItems& items,
                  std::span<const FieldValue> values) {
  appendRecords(beginRecords(file), text, items, values);
  endRecords(file);
}

std::vector<std::string> formatRecords(const RecordFormat& format, std::span<const FieldValue> values) {
  std::string text;
  appendRecords(text, format.text, format.items, values);
  std::vector<std::string> records;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    records.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return records;
}

std::vector<std::string> formatRecords(const RecordFormat& format, std::initializer_list<FieldValue> values) {
  return formatRecords(format, std::span<const FieldValue>(values.begin(), values.size()));
}

void write(const RecordFormat& format, RecordFile& file, std::span<const FieldValue> values) {
  writeRecords(file, format.text, format.items, values);
}

ReadStatus readRecords(RecordFile& file, std::string_view text, const FormatItems& items,
                       std::span<const Destination> destinations, const ReadRequest& request) {
  nextRecord(file, request.what);
  std::size_t column = 0;
  auto next = destinations.begin();
  for (const EditItem& item : items) {
    switch (item.kind) {
      case EditKind::Integer:
      case EditKind::Real:
      case EditKind::Text: {
        if (next == destinations.end()) return ReadStatus::Ok;
        const Destination& destination = *next++;
        if (destination.kind != item.kind) mismatch("destination", text);
        // Columns past the end of the record read as blanks.
        const auto width = static_cast<std::size_t>(item.width);
        std::string field(width, ' ');
        if (column < file.record.size()) file.record.copy(field.data(), width, column);
        std::string reason;
        if (item.kind == EditKind::Integer) {
          reason = convertInteger(field, *destination.integer);
        } else if (item.kind == EditKind::Real) {
          reason = convertReal(field, item.decimals, *destination.real);
          if (reason.empty() && request.impliedDecimals)
            noteImpliedDecimals(file, column, item, field, *destination.real,
                                static_cast<int>(next - destinations.begin()) - 1, *request.impliedDecimals);
        } else {
          // A narrower field fills the text from the left; a wider one gives its rightmost part.
          const int length = destination.length;
          for (int k = 0; k < length; ++k) destination.text[k] = ' ';
          if (item.width >= length) field.copy(destination.text, static_cast<std::size_t>(length), width - length);
          else field.copy(destination.text, width, 0);
        }
        if (!reason.empty()) {
          const std::string message = fieldFailure(file, column, item.width, field, reason, request.what);
          if (!request.errorBranch) throw RunFailure{FailureKind::Input, message};
          if (request.conversionFault) *request.conversionFault = message;
          return ReadStatus::ConversionError;
        }
        column += width;
        break;
      }
      case EditKind::Skip:
        column += static_cast<std::size_t>(item.width);
        break;
      case EditKind::RecordEnd:
        nextRecord(file, request.what);
        column = 0;
        break;
      case EditKind::Literal:
        throw std::logic_error("literal in input format " + std::string(text));
    }
  }
  return ReadStatus::Ok;
}

ReadStatus read(const RecordFormat& format, RecordFile& file, std::span<const Destination> destinations,
                const ReadRequest& request) {
  return readRecords(file, format.text, format.items, destinations, request);
}

ReadStatus read(const RecordFormat& format, RecordFile& file, std::initializer_list<Destination> destinations,
                const ReadRequest& request) {
  return read(format, file, std::span<const Destination>(destinations.begin(), destinations.size()), request);
}

}  // namespace packscan
