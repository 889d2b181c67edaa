// What qxfind --disks writes of each disk of the catalogs: its catalog, title, number, label
// and comment, and how many files it holds in how many bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qxfind/catalog_reader.h"
#include "qxfind/entry_format.h"
#include "qxfind/record_format.h"

namespace qx {

// One disk and what its files add up to.
struct DiskSummary {
  // The catalog file as given.
  std::string catalogFile;
  // The fields of the disk's heading.
  std::string title;
  std::string diskNumber;
  bool labeled = false;
  std::string label;
  std::string diskComment;
  // The files of the disk.
  uint64_t files = 0;
  // Their sizes added up; a file whose listing shows a marker adds nothing.
  uint64_t bytes = 0;

  // Copies the disk's heading, with the totals gathered so far, and starts the next totals.
  void Take(std::string_view catalog, const CatalogDisk& disk);
};

// The header row of the disks' tab-separated values, with its line end.
inline constexpr std::string_view kTsvDiskHeader =
    "catalog_file\ttitle\tdisk_number\tlabel\tdisk_comment\tfiles\tbytes\n";

// Appends the row of one disk, in the columns of kTsvDiskHeader, with a line feed; its texts as
// AppendTsvField writes them.
void AppendTsvDiskRow(std::string& out, const DiskSummary& disk);

// The number of fields in a disk's record.
inline constexpr size_t kDiskRecordFields = 7;

// The record of one disk for --json and --csv: catalog, title, disk (a number), label (none
// without one), disk_comment (none without one), files and bytes (numbers). files and bytes
// are room for those numbers' digits, which the fields view.
std::array<RecordField, kDiskRecordFields> DiskRecord(const DiskSummary& disk, std::string& files,
                                                      std::string& bytes);

// The disks as a table for a person: a header, then one row per disk, in columns two blanks
// apart, the numbers to the right of theirs.
class DiskTable {
 public:
  // Adds a disk's row.
  void Add(const DiskSummary& disk);

  // Appends the table; for a terminal the catalog's texts as AppendShown shows them.
  void Append(std::string& out, HitLineFor target) const;

 private:
  std::vector<std::array<std::string, 6>> rows_;
};

}  // namespace qx
