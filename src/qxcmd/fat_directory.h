// The entries of a FAT directory from its 32-byte records: stored short names, long names
// whose sequence is whole and whose checksum matches, attributes, sizes and the times as
// stored; the volume's label; and the look-up of an entry by a DIR path component.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qxcmd/code_page.h"
#include "qxcmd/fat_volume.h"

namespace qx {

// The attribute bits of a directory entry.
inline constexpr uint8_t kFatReadOnly = 0x01;
inline constexpr uint8_t kFatHidden = 0x02;
inline constexpr uint8_t kFatSystem = 0x04;
inline constexpr uint8_t kFatVolumeLabel = 0x08;
inline constexpr uint8_t kFatDirectory = 0x10;
inline constexpr uint8_t kFatArchive = 0x20;

// A date and time as a FAT entry stores them: local time of the machine that wrote them, in
// two-second steps, with no time zone.
struct FatTimestamp {
  uint16_t date = 0;  // bits 15-9 the year from 1980, 8-5 the month, 4-0 the day
  uint16_t time = 0;  // bits 15-11 the hour, 10-5 the minute, 4-0 the seconds halved

  int Year() const { return 1980 + (date >> 9); }
  int Month() const { return (date >> 5) & 0x0F; }
  int Day() const { return date & 0x1F; }
  int Hour() const { return time >> 11; }
  int Minute() const { return (time >> 5) & 0x3F; }
  int Second() const { return (time & 0x1F) * 2; }
};

// One entry of a FAT directory. Its names are UTF-8 without control characters.
struct FatEntry {
  std::string shortName;  // as stored, upper case as MS-DOS shows it: NAME or NAME.EXT
  std::string longName;   // empty when the entry has no whole long name
  uint8_t attributes = 0;
  uint8_t lowerCase = 0;      // the flags that some systems show a name by: 0x08 name, 0x10 ext
  uint32_t firstCluster = 0;  // kFatRootCluster in a ".." that stands for the root
  uint32_t size = 0;          // bytes
  FatTimestamp modified;
  bool dot = false;  // "." or ".."

  // Whether it is a directory.
  bool IsDirectory() const { return (attributes & kFatDirectory) != 0; }

  // Whether it is the volume-label entry, which is not a file.
  bool IsLabel() const { return (attributes & kFatVolumeLabel) != 0; }

  // Whether MS-DOS DIR leaves it out: hidden, system or the label.
  bool IsLeftOut() const { return (attributes & (kFatHidden | kFatSystem | kFatVolumeLabel)) != 0; }

  // The long name when it has one, else the short name.
  const std::string& RealName() const { return longName.empty() ? shortName : longName; }
};

// The checksum of an 11-byte stored short name that its long-name entries carry.
uint8_t FatShortNameChecksum(std::string_view stored);

// Reads 32-byte directory records, which may come in several parts, into entries.
class FatRecordParser {
 public:
  // Parses into `entries`, names decoded from `codePage`; `fat32` when the high word of the
  // first cluster counts.
  FatRecordParser(const CodePage& codePage, bool fat32, std::vector<FatEntry>& entries)
      : codePage_(codePage), entries_(entries), fat32_(fat32) {}

  // Takes the next records (a multiple of 32 bytes); false once the end record has been met.
  bool Take(std::string_view records);

 private:
  // Takes one long-name record.
  void TakeLongNamePart(std::string_view record);

  // The long name gathered for the short entry `record`, when whole and its checksum matches.
  std::string LongNameFor(std::string_view record) const;

  const CodePage& codePage_;
  std::vector<FatEntry>& entries_;
  std::vector<uint16_t> units_;  // UTF-16 units of the sequence, 13 per record
  uint32_t expected_ = 0;        // the ordinal of the part the sequence wants next; 0 when none
  uint8_t checksum_ = 0;         // the checksum every part of the sequence carries
  bool whole_ = false;           // every part down to ordinal 1 taken, with expected_ 0
  bool fat32_;
  bool ended_ = false;  // the end record has been met
};

// A directory read, in its stored order, with dot and label entries marked.
struct FatDirectory {
  FatError error = FatError::kNone;
  std::vector<FatEntry> entries;  // the entries read before any error
};

// Reads the root directory of `volume`.
FatDirectory ReadFatRoot(FatVolume& volume, const CodePage& codePage);

// Reads the directory `entry`, an entry that is a directory other than "." and "..". One whose
// first cluster is not a data cluster is kDamaged (it would stand for the root).
FatDirectory ReadFatSubdirectory(FatVolume& volume, const CodePage& codePage,
                                 const FatEntry& entry);

// The volume's label from its root directory `root`: the label entry's, else the boot
// sector's unless that is "NO NAME"; empty when neither has one.
std::string FatVolumeLabel(const FatVolume& volume, const CodePage& codePage,
                           const std::vector<FatEntry>& root);

// "1A2B-3C4D" for the volume's serial number; empty without one.
std::string FatSerialText(const FatLayout& layout);

// The position of the entry that the DIR path component `component` names among `entries`:
// the one whose short name equals it without regard to case, else the one whose long name
// equals it exactly; entries.size() when none does. Label entries are never found.
size_t FindFatEntry(const std::vector<FatEntry>& entries, std::string_view component);

}  // namespace qx
