/*
 * Turns the raw 32-byte records of a FAT directory into entries with short and long names, and
 * finds labels, serial text and path components in the result. The two directory readers pass the
 * volume's bytes to a parser, which appends to the entry list and says whether it wants more.
 * Long-name parts precede the short record they belong to, so the parser carries its state from
 * record to record and from call to call, and needs the bytes in disk order.
 */
#include "qxcmd/fat_directory.h"

#include <cstdio>

#include "qxcmd/short_name.h"

namespace qx {
namespace {

constexpr size_t kRecordBytes = 32;
constexpr uint32_t kMaxLongNameParts = 20;  // 260 UTF-16 units, more than a long name may have
// Byte offsets of the 13 UTF-16 units, which step around the attributes at 11, the checksum at 13
// and the cluster field at 26.
constexpr size_t kUnitPlaces[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

uint32_t U16(std::string_view bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
}

// `text` without the blanks that pad it at its end.
std::string_view TrimPadding(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// The short name of the stored 11 bytes `stored`: the name, and "." and the extension when that
// is not blank.
std::string ShortNameOf(std::string_view stored, const CodePage& codePage) {
  std::string base(stored.substr(0, 8));
  // A first byte 0xE5 marks a deleted entry, so a name that begins with it stores 0x05.
  if (base[0] == '\x05') base[0] = '\xE5';
  std::string text = codePage.Decode(TrimPadding(base));
  std::string_view extension = TrimPadding(stored.substr(8, 3));
  if (!extension.empty()) {
    text += '.';
    codePage.AppendDecoded(text, extension);
  }
  return text;
}

// UTF-16 units up to the first NUL, as UTF-8; an unpaired surrogate becomes "?".
std::string DecodeUtf16(const std::vector<uint16_t>& units) {
  std::string text;
  // A name that fills its last part exactly has no NUL, so the size bound ends it.
  for (size_t i = 0; i < units.size() && units[i] != 0; ++i) {
    char32_t c = units[i];
    bool high = c >= 0xD800 && c < 0xDC00;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      // Takes the low half along with the high one: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    AppendCodePoint(text, c);
  }
  return text;
}

}  // namespace

uint8_t FatShortNameChecksum(std::string_view stored) {
  uint8_t sum = 0;
  for (size_t i = 0; i < 11 && i < stored.size(); ++i) {
    // Rotates the 8-bit sum right by one before adding the byte, so a sum of 0x01 becomes 0x80.
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(stored[i]));
  }
  return sum;
}

bool FatRecordParser::Take(std::string_view records) {
  // A tail shorter than 32 bytes is dropped, not kept for the next call, so each piece must hold
  // whole records.
  for (size_t at = 0; !ended_ && at + kRecordBytes <= records.size(); at += kRecordBytes) {
    std::string_view record = records.substr(at, kRecordBytes);
    auto first = static_cast<uint8_t>(record[0]);
    auto attributes = static_cast<uint8_t>(record[11]);
    if (first == 0x00) {
      ended_ = true;
    } else if (first == 0xE5) {
      expected_ = 0;
      whole_ = false;
    } else if ((attributes & 0x3F) == 0x0F) {
      // Tested before the label case, because a long-name record has the label bit set too.
      TakeLongNamePart(record);
    } else {
      FatEntry entry;
      entry.attributes = attributes;
      entry.lowerCase = static_cast<uint8_t>(record[12] & 0x18);
      std::string_view stored = record.substr(0, 11);
      if (entry.IsLabel()) {
        // A label uses all 11 bytes as one text: "BACKUP2024 " gives "BACKUP2024", with no dot
        // after the eighth character.
        entry.shortName = codePage_.Decode(TrimPadding(stored));
      } else {
        entry.shortName = ShortNameOf(stored, codePage_);
        entry.longName = LongNameFor(record);
        entry.dot = stored == ".          " || stored == "..         ";
      }
      // Only FAT32 keeps the upper 16 bits of the cluster number at offset 20.
      entry.firstCluster = U16(record, 26) | (fat32_ ? U16(record, 20) << 16 : 0);
      entry.size = U16(record, 28) | U16(record, 30) << 16;
      entry.modified.time = static_cast<uint16_t>(U16(record, 22));
      entry.modified.date = static_cast<uint16_t>(U16(record, 24));
      entries_.push_back(std::move(entry));
      // A long name serves only the short record right after it, so the state is cleared for the
      // next one.
      expected_ = 0;
      whole_ = false;
    }
  }
  return !ended_;
}

void FatRecordParser::TakeLongNamePart(std::string_view record) {
  auto ordinal = static_cast<uint8_t>(record[0]);
  auto checksum = static_cast<uint8_t>(record[13]);
  uint32_t number = ordinal & 0x3F;
  if ((ordinal & 0x40) != 0) {
    // The last part of a name comes first and starts a sequence, whatever went before.
    expected_ = 0;
    whole_ = false;
    if (number == 0 || number > kMaxLongNameParts || (ordinal & 0x80) != 0) return;
    // Ordinal 0x43 opens a name of three parts, 39 units; this record fills units 26 to 38, and
    // parts 2 and 1 must follow.
    units_.assign(size_t{number} * 13, 0xFFFF);
    checksum_ = checksum;
  } else if (expected_ == 0 || number != expected_ || checksum != checksum_) {
    expected_ = 0;  // an orphan, or a sequence broken off: no long name
    whole_ = false;
    return;
  }
  size_t base = size_t{number - 1} * 13;
  for (size_t unit = 0; unit < 13; ++unit) {
    units_[base + unit] = static_cast<uint16_t>(U16(record, kUnitPlaces[unit]));
  }
  // Ordinal 1 is the last part wanted; 0 then stands for "whole" until the short entry.
  expected_ = number - 1;
  whole_ = number == 1;
}

std::string FatRecordParser::LongNameFor(std::string_view record) const {
  // The checksum ties the parts to this short name; after a rename by a system that ignores long
  // names it differs, and the entry keeps its short name alone.
  if (!whole_ || FatShortNameChecksum(record.substr(0, 11)) != checksum_) {
    return {};
  }
  return DecodeUtf16(units_);
}

FatDirectory ReadFatRoot(FatVolume& volume, const CodePage& codePage) {
  FatDirectory directory;
  FatRecordParser parser(codePage, volume.Layout().type == FatType::kFat32, directory.entries);
  // Entries parsed before a failure stay in the list, so it is complete only when the error says
  // so.
  directory.error = volume.ReadDirectory(
      kFatRootCluster, [&](std::string_view bytes) { return parser.Take(bytes); });
  return directory;
}

FatDirectory ReadFatSubdirectory(FatVolume& volume, const CodePage& codePage,
                                 const FatEntry& entry) {
  FatDirectory directory;
  // Data clusters are numbered from 2. A stored ".." that leads to the root holds 0 and is refused
  // here as well.
  if (entry.firstCluster < 2) {
    directory.error = FatError::kDamaged;
    return directory;
  }
  FatRecordParser parser(codePage, volume.Layout().type == FatType::kFat32, directory.entries);
  directory.error = volume.ReadDirectory(
      entry.firstCluster, [&](std::string_view bytes) { return parser.Take(bytes); });
  return directory;
}

std::string FatVolumeLabel(const FatVolume& volume, const CodePage& codePage,
                           const std::vector<FatEntry>& root) {
  // A label record in the root wins over the boot sector's label, whose "NO NAME" filler counts as
  // none.
  for (const FatEntry& entry : root) {
    if (entry.IsLabel()) return entry.shortName;
  }
  std::string_view boot = volume.Layout().bootLabel;
  if (boot == "NO NAME    ") return {};
  return codePage.Decode(TrimPadding(boot));
}

std::string FatSerialText(const FatLayout& layout) {
  if (!layout.serialNumber) return {};
  // Nine characters and the NUL: 0x1A2B3C4D becomes "1A2B-3C4D".
  char text[10];
  std::snprintf(text, sizeof text, "%04X-%04X", *layout.serialNumber >> 16,
                *layout.serialNumber & 0xFFFF);
  return text;
}

size_t FindFatEntry(const std::vector<FatEntry>& entries, std::string_view component) {
  // Short names are tried over the whole directory first, so a later entry's short name beats an
  // earlier entry's equal long name.
  for (size_t i = 0; i < entries.size(); ++i) {
    const FatEntry& entry = entries[i];
    if (!entry.IsLabel() && !entry.dot && ShortNameMatches(component, entry.shortName)) return i;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const FatEntry& entry = entries[i];
    if (!entry.IsLabel() && !entry.dot && entry.longName == component) return i;
  }
  return entries.size();
}

}  // namespace qx
