/*
 * Turns what was gathered about one disk into output: a tab-separated row, a record of typed
 * fields, or a row in a table for a person. A DiskSummary gets its heading from Take and its
 * totals from the caller, and the writers only read it. The table holds its rows until Append,
 * because a column's width is known only after its last row.
 */
#include "qxfind/disk_list.h"

#include <algorithm>

#include "base/display_width.h"

namespace qx {

// Leaves files and bytes as they are, so the caller counts before this call and zeroes them
// afterwards.
void DiskSummary::Take(std::string_view catalog, const CatalogDisk& disk) {
  catalogFile.assign(catalog);
  title.assign(disk.title);
  diskNumber.assign(disk.diskNumber);
  labeled = disk.labeled;
  label.assign(disk.label);
  diskComment.assign(disk.diskComment);
}

void AppendTsvDiskRow(std::string& out, const DiskSummary& disk) {
  const std::string files = std::to_string(disk.files);
  const std::string bytes = std::to_string(disk.bytes);
  const std::string_view fields[] = {
      disk.catalogFile, disk.title, disk.diskNumber, disk.label, disk.diskComment, files, bytes};
  AppendTsvFields(out, fields);
}

// The fields view disk, files and bytes, so these must outlive the record and stay unchanged while
// it is used. A labeled disk with an empty label gives an empty text, not none.
std::array<RecordField, kDiskRecordFields> DiskRecord(const DiskSummary& disk, std::string& files,
                                                      std::string& bytes) {
  using Kind = RecordField::Kind;
  files = std::to_string(disk.files);
  bytes = std::to_string(disk.bytes);
  return {{
      {"catalog", disk.catalogFile, Kind::kText},
      {"title", disk.title, Kind::kText},
      {"disk", disk.diskNumber, Kind::kNumber},
      {"label", disk.label, disk.labeled ? Kind::kText : Kind::kNone},
      {"disk_comment", disk.diskComment, disk.diskComment.empty() ? Kind::kNone : Kind::kText},
      {"files", files, Kind::kNumber},
      {"bytes", bytes, Kind::kNumber},
  }};
}

void DiskTable::Add(const DiskSummary& disk) {
  rows_.push_back({disk.title, disk.diskNumber, disk.label, std::to_string(disk.files),
                   std::to_string(disk.bytes), disk.diskComment});
}

void DiskTable::Append(std::string& out, HitLineFor target) const {
  static constexpr std::array<std::string_view, 6> kHeader = {"Title", "Disk",  "Label",
                                                              "Files", "Bytes", "Comment"};
  static constexpr bool kRight[6] = {false, true, false, true, true, false};
  std::vector<std::array<std::string, 6>> shown;
  // The header is row 0, so its words count towards the widths.
  shown.push_back({});
  for (size_t c = 0; c < kHeader.size(); ++c)
    shown.back()[c] = kHeader[c];
  for (const auto& row : rows_) {
    shown.push_back({});
    for (size_t c = 0; c < row.size(); ++c) {
      if (target == HitLineFor::kTerminal) {
        // Replaced before measuring, so that the widths fit what is printed.
        AppendShown(shown.back()[c], row[c]);
      } else {
        shown.back()[c] = row[c];
      }
    }
  }
  size_t widths[6] = {};
  for (const auto& row : shown) {
    for (size_t c = 0; c < row.size(); ++c)
      widths[c] = std::max(widths[c], DisplayWidth(row[c]));
  }
  for (const auto& row : shown) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += "  ";
      // Cannot wrap below zero, since widths[c] is the maximum over these same rows. "12" under
      // "Files" gets 5 - 2 = 3 blanks, put before it.
      const size_t pad = widths[c] - DisplayWidth(row[c]);
      if (kRight[c]) line.append(pad, ' ');
      line += row[c];
      // The last column is not padded; the others are, so that the next one lines up.
      if (!kRight[c] && c + 1 < row.size()) line.append(pad, ' ');
    }
    // An empty comment would otherwise leave its column gap at the line's end.
    while (line.ends_with(' '))
      line.pop_back();
    out += line;
    out += '\n';
  }
}

}  // namespace qx
