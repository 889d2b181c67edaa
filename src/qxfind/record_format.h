// Records of named fields written in the forms other programs read: JSON Lines and CSV.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qx {

// One field of a record: its name and its value.
struct RecordField {
  // What the value is.
  enum class Kind {
    kText,    // any bytes
    kNumber,  // an integer in decimal digits, with a minus sign perhaps
    kNone,    // no value: null in JSON, an empty field in CSV
  };
  std::string_view name;
  std::string_view value;
  Kind kind = Kind::kText;
};

// Appends text as a JSON string, quotes included, in valid UTF-8 with no control character:
// a quote and a backslash are escaped, each control character (C0, DEL, C1) is written as \n,
// \t, ... or \u and four hex digits, and each byte that is not part of valid UTF-8 as \udc and
// its two hex digits (so "\xff" is "\udcff"), a lone surrogate that gives the byte back to a
// reader that knows the convention, as Python's surrogateescape does.
void AppendJsonString(std::string& out, std::string_view text);

// Appends the record as one JSON object on one line, with a line feed.
void AppendJsonRecord(std::string& out, std::span<const RecordField> fields);

// Appends the names of the fields as a CSV header row, ended by CR LF.
void AppendCsvHeader(std::string& out, std::span<const RecordField> fields);

// Appends the record as one CSV row, ended by CR LF, as RFC 4180 has it: a field that holds a
// comma, a quote, a carriage return or a line feed is quoted, with each quote doubled; every
// other field is written as it is. With shown, each control character is first shown as "?",
// as on a terminal.
void AppendCsvRecord(std::string& out, std::span<const RecordField> fields, bool shown);

}  // namespace qx
