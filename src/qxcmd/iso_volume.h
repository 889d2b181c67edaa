// An ISO 9660 volume read straight from an image file or an optical drive: its volume
// descriptors (of the last session on a multi-session disc), the primary directory records
// with their Rock Ridge names, and the Joliet directories. Everything read is outside input: no
// value on the disc makes it read outside the file, loop, or hold more than a bounded size.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace qx {

// Why a volume or one of its directories could not be read.
enum class IsoError : uint8_t {
  kNone,        // read
  kReadFailed,  // the file or device gave an error (see IsoVolume::ReadErrno)
  kNotIso,      // no volume descriptors of an ISO 9660 or UDF disc
  kUdfOnly,     // a UDF disc without the ISO 9660 directories beside it
  kDamaged,     // a descriptor or directory record that the volume's own values rule out
};

// Where a directory's records lie: its first logical block and its length in bytes.
struct IsoExtent {
  uint32_t block = 0;
  uint32_t bytes = 0;  // 0 for a relocated directory, whose own "." record gives the length

  bool operator==(const IsoExtent&) const = default;
};

// The date and time a directory record holds, as recorded: the local time of the machine that
// made the disc, its offset from UTC not applied.
struct IsoTimestamp {
  int year = 0;  // four digits
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
};

// The file flags of a directory record.
inline constexpr uint8_t kIsoHidden = 0x01;
inline constexpr uint8_t kIsoDirectory = 0x02;
inline constexpr uint8_t kIsoAssociated = 0x04;
inline constexpr uint8_t kIsoMultiExtent = 0x80;

// One entry of a directory (its "." and ".." records are not entries). Names are UTF-8 without
// control characters or "/".
struct IsoEntry {
  std::string name;      // the recorded name, version (";1") and a trailing dot dropped
  std::string longName;  // the Rock Ridge name, else the Joliet name paired with it; may be empty
  uint32_t block = 0;    // the first block of its data (of the directory, for a relocated one)
  uint64_t size = 0;     // bytes, every extent of a file recorded in several counted
  uint8_t flags = 0;
  IsoTimestamp recorded;
  bool relocated = false;           // a directory shown elsewhere by a Rock Ridge child link
  std::optional<IsoExtent> joliet;  // the Joliet directory paired with a directory

  // Whether it is a directory.
  bool IsDirectory() const { return (flags & kIsoDirectory) != 0; }

  // Whether MS-DOS DIR leaves it out: hidden, an associated file, or a relocated directory.
  bool IsLeftOut() const { return (flags & (kIsoHidden | kIsoAssociated)) != 0 || relocated; }

  // The extent of its directory.
  IsoExtent Extent() const { return {block, static_cast<uint32_t>(size)}; }

  // The long name when it has one, else the recorded name.
  const std::string& RealName() const { return longName.empty() ? name : longName; }
};

// What the volume descriptors give.
struct IsoLayout {
  uint64_t sessionBlock = 0;   // the first 2048-byte sector of the session that is read
  uint32_t blockBytes = 2048;  // the logical block size
  IsoExtent primaryRoot;
  std::optional<IsoExtent> jolietRoot;  // when a Joliet descriptor is there
  bool rockRidge = false;               // the primary root's "." record starts Rock Ridge
  uint8_t systemUseSkip = 0;            // bytes before each record's Rock Ridge entries
  std::string volumeId;                 // the primary descriptor's, blanks at the end dropped
  std::string created;                  // its creation time: 16 digits, "?" for any other byte
};

// The layout of the ISO 9660 volume whose descriptors, one 2048-byte sector each from sector
// 16 of the session at `sessionBlock`, are `descriptors`, in a file of `fileSize` bytes.
// `error` says why there is none.
std::optional<IsoLayout> ParseIsoDescriptors(std::string_view descriptors, uint64_t sessionBlock,
                                             uint64_t fileSize, IsoError& error);

// A directory read, in its recorded order.
struct IsoDirectory {
  IsoError error = IsoError::kNone;
  std::vector<IsoEntry> entries;  // the entries read before any error
};

// Which names a directory's records hold.
enum class IsoNames : uint8_t { kPrimary, kJoliet };

// Parses the directory records `bytes` of a directory of `blockBytes` blocks: names as `names`
// says, Rock Ridge entries read from each record's system use area (after `skip` bytes) when
// `rockRidge`, continuation areas read through `continuation`.
class IsoRecordParser {
 public:
  // Gives the `length` bytes at `block` and `offset` of a continuation area, or false.
  using ContinuationReader = bool (*)(void* context, uint32_t block, uint32_t offset,
                                      uint32_t length, std::string& out);

  // What one directory's records are read with.
  struct Settings {
    uint32_t blockBytes = 2048;
    IsoNames names = IsoNames::kPrimary;
    bool rockRidge = false;
    uint8_t skip = 0;
    ContinuationReader continuation = nullptr;
    void* context = nullptr;
  };

  explicit IsoRecordParser(const Settings& settings) : settings_(settings) {}

  // Parses all of `bytes` into `out`: kDamaged for a record that runs past its block or its
  // directory.
  IsoError Parse(std::string_view bytes, std::vector<IsoEntry>& out) const;

 private:
  // Reads the Rock Ridge entries of one record's system use area `area` into `entry`.
  void TakeSystemUse(std::string_view area, IsoEntry& entry) const;

  Settings settings_;
};

// The length a directory's own "." record gives, from the directory's first block `bytes`;
// 0 when it has none.
uint32_t IsoDotRecordLength(std::string_view bytes);

// Gives the directory entries of `joliet` to the entries of `primary` that stand for the same
// files: the long names, and the Joliet directory of each directory.
void PairJolietNames(std::vector<IsoEntry>& primary, const std::vector<IsoEntry>& joliet);

// An open ISO 9660 volume. Reads with pread only, a directory in one read.
class IsoVolume {
 public:
  // A volume opened, or why it could not be.
  struct Opening {
    std::unique_ptr<IsoVolume> volume;  // when opened
    IsoError error = IsoError::kNone;
    int readErrno = 0;  // for kReadFailed
  };

  // The most bytes a directory may have: far more than 20,000 entries with Rock Ridge names.
  static constexpr uint32_t kMaxDirectoryBytes = 64u << 20;

  // Opens the volume in `fd` (an image file, or an optical drive whose last session is read).
  static Opening Open(UniqueFd fd);

  // The volume's layout.
  const IsoLayout& Layout() const { return layout_; }

  // Reads the directory at `extent`, with the names of `names`. One that lies outside the file
  // or holds more than kMaxDirectoryBytes is kDamaged.
  IsoDirectory ReadDirectory(IsoExtent extent, IsoNames names);

  // The errno of the last read that failed.
  int ReadErrno() const { return readErrno_; }

  // The size of the file or device in bytes.
  uint64_t FileSize() const { return fileSize_; }

 private:
  IsoVolume(UniqueFd fd, uint64_t fileSize, IsoLayout layout)
      : fd_(std::move(fd)), fileSize_(fileSize), layout_(std::move(layout)) {}

  // Reads `size` bytes at `offset`; kDamaged when they do not lie inside the file.
  IsoError ReadAt(uint64_t offset, uint64_t size, std::string& out);

  // A continuation area, for IsoRecordParser.
  static bool ReadContinuation(void* context, uint32_t block, uint32_t offset, uint32_t length,
                               std::string& out);

  UniqueFd fd_;
  uint64_t fileSize_;
  IsoLayout layout_;
  std::string buffer_;  // a directory's bytes as read
  int readErrno_ = 0;
};

}  // namespace qx
