/*
 * Writes records of named fields as JSON Lines or CSV, appending to a string the caller owns.
 * AppendJsonRecord passes names and text values through AppendJsonString, which relies on
 * WellFormedLength to tell characters from stray bytes. The CSV functions share AppendCsvField,
 * which decides on quoting field by field. Nothing is kept between calls, so a header matches its
 * rows only if the caller passes the same fields in the same order.
 */
#include "qxfind/record_format.h"

#include "qxfind/entry_format.h"

namespace qx {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool InRange(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 character at text[i], or 0 when the byte there starts
// none: no overlong form, no surrogate, nothing past U+10FFFF.
size_t WellFormedLength(std::string_view text, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could start only overlong forms, and leads above 0xF4 only values past U+10FFFF.
  size_t length = InRange(lead, 0xC2, 0xDF)   ? 2
                  : InRange(lead, 0xE0, 0xEF) ? 3
                  : InRange(lead, 0xF0, 0xF4) ? 4
                                              : 0;
  // The length is checked before any further byte is read, so a character cut off by the end of
  // the text gives 0.
  if (length == 0 || i + length > text.size()) return 0;
  // The second byte's range depends on the lead; the others are any continuation byte.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // After 0xE0 and 0xF0 a smaller second byte would make an overlong form; after 0xED a larger one
  // would make a surrogate, and after 0xF4 a value past U+10FFFF.
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (!InRange(at(1), low, high)) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (!InRange(at(k), 0x80, 0xBF)) return 0;
  }
  return length;
}

// Whether a byte stands for itself in a JSON string.
bool IsPlainAscii(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
}

// Writes exactly four digits, so value must fit in 16 bits.
void AppendUnicodeEscape(std::string& out, unsigned value) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4)
    out += kHex[(value >> shift) & 0xF];
}

// Appends a number of a record as JSON has it: without the leading zeros a catalog may hold.
void AppendJsonNumber(std::string& out, std::string_view digits) {
  if (digits.starts_with('-')) {
    out += '-';
    digits.remove_prefix(1);
  }
  // "007" becomes "7", and "000", which has no other digit, becomes "0".
  size_t first = digits.find_first_not_of('0');
  out.append(first == std::string_view::npos ? std::string_view("0") : digits.substr(first));
}

// An empty value, a lone "-" or a marker such as "<LNK>" fails here, and AppendJsonRecord then
// writes it as a string.
bool IsJsonNumber(std::string_view value) {
  if (value.starts_with('-')) value.remove_prefix(1);
  return !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
}

// A field holding a"b is written as "a""b".
void AppendCsvField(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    // Names are mostly printable ASCII, which is written as it is, a run at a time.
    size_t plain = i;
    while (plain < text.size() && IsPlainAscii(static_cast<unsigned char>(text[plain])))
      ++plain;
    out.append(text.substr(i, plain - i));
    i = plain;
    if (i == text.size()) break;
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    const size_t length = WellFormedLength(text, i);
    if (length == 0) {
      // ASCII bytes have length 1, so byte is at least 0x80 here and the result lies in 0xDC80 to
      // 0xDCFF. Only this one byte is passed over; the next is judged afresh.
      AppendUnicodeEscape(out, 0xDC00u | byte);
      ++i;
      continue;
    }
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendUnicodeEscape(out, byte);
    } else if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      AppendUnicodeEscape(out, static_cast<unsigned char>(text[i + 1]));
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  out += '"';
}

void AppendJsonRecord(std::string& out, std::span<const RecordField> fields) {
  out += '{';
  bool first = true;
  for (const RecordField& field : fields) {
    if (!first) out += ", ";
    first = false;
    AppendJsonString(out, field.name);
    out += ": ";
    if (field.kind == RecordField::Kind::kNone) {
      out += "null";
    } else if (field.kind == RecordField::Kind::kNumber && IsJsonNumber(field.value)) {
      AppendJsonNumber(out, field.value);
    } else {
      AppendJsonString(out, field.value);
    }
  }
  out += "}\n";
}

void AppendCsvHeader(std::string& out, std::span<const RecordField> fields) {
  bool first = true;
  for (const RecordField& field : fields) {
    if (!first) out += ',';
    first = false;
    AppendCsvField(out, field.name);
  }
  out += "\r\n";
}

void AppendCsvRecord(std::string& out, std::span<const RecordField> fields, bool shown) {
  std::string showing;
  bool first = true;
  for (const RecordField& field : fields) {
    if (!first) out += ',';
    first = false;
    // The comma is already written, so the empty field still holds its column.
    if (field.kind == RecordField::Kind::kNone) continue;
    if (shown) {
      // One buffer serves the whole row; without clearing it, earlier values would run into this
      // one. Quoting is then decided on the shown text.
      showing.clear();
      AppendShown(showing, field.value);
      AppendCsvField(out, showing);
    } else {
      AppendCsvField(out, field.value);
    }
  }
  out += "\r\n";
}

}  // namespace qx
