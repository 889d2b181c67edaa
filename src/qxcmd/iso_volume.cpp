#include "qxcmd/iso_volume.h"

#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "qxcmd/code_page.h"

namespace qx {
namespace {

constexpr uint64_t kSectorBytes = 2048;  // volume descriptors take one 2048-byte sector each
constexpr uint64_t kFirstDescriptor = 16;
constexpr size_t kMaxDescriptors = 64;  // more than any disc has before its terminator
constexpr size_t kRecordHeader = 33;    // the bytes of a record before its name
constexpr size_t kMaxNameBytes = 1024;  // a Rock Ridge name is cut there
constexpr size_t kMaxContinuations = 32;
constexpr uint32_t kMaxContinuationBytes = 64 * 1024;

uint32_t Le16(std::string_view bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
}

uint32_t Le32(std::string_view bytes, size_t at) {
  return Le16(bytes, at) | Le16(bytes, at + 2) << 16;
}

char32_t Be16(std::string_view bytes, size_t at) {
  return static_cast<char32_t>(static_cast<uint8_t>(bytes[at]) << 8 |
                               static_cast<uint8_t>(bytes[at + 1]));
}

std::string_view TrimBlanks(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// `text` (UTF-8) with every control character and "/" replaced by "?", so that a name breaks
// no line and no path.
std::string Printable(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<uint8_t>(text[i]);
    if (byte < 0x20 || byte == 0x7F || byte == '/') {
      out += '?';
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) >= 0x80 &&
               static_cast<uint8_t>(text[i + 1]) < 0xA0) {
      out += '?';  // a C1 control character
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Bytes that may be UTF-8 or a code page, as printable UTF-8.
std::string PrintableBytes(std::string_view bytes) {
  // Most names are printable ASCII, which is taken as it is.
  const bool plain = std::all_of(bytes.begin(), bytes.end(),
                                 [](char c) { return c >= 0x20 && c < 0x7F && c != '/'; });
  return plain ? std::string(bytes) : Printable(AsUtf8(bytes));
}

// UCS-2 (or UTF-16) big-endian units as UTF-8; an unpaired surrogate becomes "?".
std::string DecodeUcs2(std::string_view bytes) {
  std::string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t c = Be16(bytes, i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      char32_t low = Be16(bytes, i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    AppendCodePoint(text, c);
  }
  return Printable(std::move(text));
}

// A recorded name without its version and a trailing dot: "HOLIDAY_.JPG;1" is HOLIDAY_.JPG.
std::string WithoutVersion(std::string name) {
  if (size_t semicolon = name.rfind(';'); semicolon != std::string::npos) name.resize(semicolon);
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

IsoTimestamp RecordedTime(std::string_view record) {
  auto at = [&](size_t i) { return static_cast<int>(static_cast<uint8_t>(record[i])); };
  return IsoTimestamp{1900 + at(18), at(19), at(20), at(21), at(22)};
}

// Whether a descriptor's escape sequences name a Joliet level.
bool IsJoliet(std::string_view descriptor) {
  std::string_view escapes = descriptor.substr(88, 32);
  return escapes.starts_with("%/@") || escapes.starts_with("%/C") || escapes.starts_with("%/E");
}

// The directory extent of the root record in a descriptor, when it lies inside the file.
std::optional<IsoExtent> RootExtent(std::string_view descriptor, uint32_t blockBytes,
                                    uint64_t fileSize) {
  std::string_view root = descriptor.substr(156, 34);
  IsoExtent extent{Le32(root, 2), Le32(root, 10)};
  if (static_cast<uint8_t>(root[0]) < 34 || extent.bytes == 0 ||
      extent.bytes > IsoVolume::kMaxDirectoryBytes ||
      uint64_t{extent.block} * blockBytes + extent.bytes > fileSize) {
    return std::nullopt;
  }
  return extent;
}

std::string CreationDigits(std::string_view field) {
  std::string digits(field.substr(0, 16));
  for (char& c : digits)
    if (c < '0' || c > '9') c = '?';
  return digits;
}

// A long name as disc makers derive a recorded name from it: upper case, and "_" for every
// character that recorded names lack.
std::string AsRecordedName(std::string_view name) {
  std::string recorded(name);
  for (char& c : recorded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') && c != '.') c = '_';
  }
  return recorded;
}

size_t CommonPrefixLength(std::string_view a, std::string_view b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n])
    ++n;
  return n;
}

// The candidates looked at on either side of where a recorded name would stand among the long
// names: the ones that share its beginning stand there.
constexpr size_t kPairingWindow = 8;
// The Joliet files at one block that are looked at (empty files may all share one).
constexpr size_t kMaxSameBlock = 64;

}  // namespace

void PairJolietNames(std::vector<IsoEntry>& primary, const std::vector<IsoEntry>& joliet) {
  std::vector<bool> used(joliet.size(), false);
  std::vector<std::pair<uint32_t, size_t>> filesByBlock;    // block, position in joliet
  std::vector<std::pair<std::string, size_t>> directories;  // recorded form, position
  for (size_t j = 0; j < joliet.size(); ++j) {
    if (joliet[j].IsDirectory()) {
      directories.emplace_back(AsRecordedName(joliet[j].name), j);
    } else {
      filesByBlock.emplace_back(joliet[j].block, j);
    }
  }
  std::stable_sort(filesByBlock.begin(), filesByBlock.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::stable_sort(directories.begin(), directories.end());
  for (IsoEntry& entry : primary) {
    size_t best = joliet.size();
    size_t bestScore = 0;
    auto consider = [&](size_t j, size_t score) {
      if (used[j] || (best != joliet.size() && score <= bestScore)) return;
      best = j;
      bestScore = score;
    };
    if (entry.IsDirectory()) {
      auto near = std::lower_bound(directories.begin(), directories.end(),
                                   std::pair<std::string, size_t>(entry.name, 0));
      const size_t at = static_cast<size_t>(near - directories.begin());
      const size_t from = at > kPairingWindow ? at - kPairingWindow : 0;
      for (size_t d = from; d < directories.size() && d < at + kPairingWindow; ++d) {
        // A directory whose name shares no beginning is not taken for another's.
        const size_t score = CommonPrefixLength(entry.name, directories[d].first);
        if (score > 0) consider(directories[d].second, score);
      }
    } else {
      auto same = std::lower_bound(filesByBlock.begin(), filesByBlock.end(),
                                   std::pair<uint32_t, size_t>(entry.block, 0));
      for (size_t n = 0;
           same != filesByBlock.end() && same->first == entry.block && n < kMaxSameBlock;
           ++same, ++n) {
        const IsoEntry& candidate = joliet[same->second];
        if (candidate.size != entry.size) continue;
        consider(same->second, CommonPrefixLength(entry.name, AsRecordedName(candidate.name)));
      }
    }
    if (best == joliet.size()) continue;
    used[best] = true;
    entry.longName = joliet[best].name;
    if (entry.IsDirectory()) entry.joliet = joliet[best].Extent();
  }
}

std::optional<IsoLayout> ParseIsoDescriptors(std::string_view descriptors, uint64_t sessionBlock,
                                             uint64_t fileSize, IsoError& error) {
  std::optional<IsoLayout> layout;
  std::string_view jolietDescriptor;
  bool udf = false;
  for (size_t at = 0; at + kSectorBytes <= descriptors.size(); at += kSectorBytes) {
    std::string_view descriptor = descriptors.substr(at, kSectorBytes);
    std::string_view standard = descriptor.substr(1, 5);
    if (standard == "NSR02" || standard == "NSR03") udf = true;
    if (standard != "CD001") continue;
    auto type = static_cast<uint8_t>(descriptor[0]);
    if (type == 255) break;
    if (type == 1 && !layout) {
      const uint32_t blockBytes = Le16(descriptor, 128);
      if (blockBytes < 512 || blockBytes > 2048 || (blockBytes & (blockBytes - 1)) != 0) {
        error = IsoError::kDamaged;
        return std::nullopt;
      }
      std::optional<IsoExtent> root = RootExtent(descriptor, blockBytes, fileSize);
      if (!root) {
        error = IsoError::kDamaged;
        return std::nullopt;
      }
      layout.emplace();
      layout->sessionBlock = sessionBlock;
      layout->blockBytes = blockBytes;
      layout->primaryRoot = *root;
      layout->volumeId = PrintableBytes(TrimBlanks(descriptor.substr(40, 32)));
      layout->created = CreationDigits(descriptor.substr(813, 17));
    } else if (type == 2 && jolietDescriptor.empty() && IsJoliet(descriptor)) {
      jolietDescriptor = descriptor;
    }
  }
  if (!layout) {
    error = udf ? IsoError::kUdfOnly : IsoError::kNotIso;
    return std::nullopt;
  }
  // A Joliet tree that cannot be read leaves only the recorded names.
  if (!jolietDescriptor.empty() && Le16(jolietDescriptor, 128) == layout->blockBytes) {
    layout->jolietRoot = RootExtent(jolietDescriptor, layout->blockBytes, fileSize);
  }
  error = IsoError::kNone;
  return layout;
}

IsoError IsoRecordParser::Parse(std::string_view bytes, std::vector<IsoEntry>& out) const {
  const size_t blockBytes = settings_.blockBytes;
  bool continuesFile = false;  // the last record was one extent of a file recorded in several
  for (size_t at = 0; at < bytes.size();) {
    const size_t blockEnd = std::min(bytes.size(), (at / blockBytes + 1) * blockBytes);
    const size_t length = static_cast<uint8_t>(bytes[at]);
    // A zero length pads the rest of the block: records never cross a block's end.
    if (length == 0) {
      at = blockEnd;
      continue;
    }
    if (length < kRecordHeader + 1 || at + length > blockEnd) return IsoError::kDamaged;
    std::string_view record = bytes.substr(at, length);
    at += length;
    const size_t nameLength = static_cast<uint8_t>(record[32]);
    if (nameLength == 0 || kRecordHeader + nameLength > length) return IsoError::kDamaged;
    std::string_view rawName = record.substr(kRecordHeader, nameLength);
    if (nameLength == 1 && (rawName[0] == '\0' || rawName[0] == '\1')) continue;
    const auto flags = static_cast<uint8_t>(record[25]);
    if (continuesFile && !out.empty()) {
      // The further extents of a file recorded in several have records of the same name.
      out.back().size += Le32(record, 10);
      continuesFile = (flags & kIsoMultiExtent) != 0;
      continue;
    }
    IsoEntry entry;
    entry.flags = flags;
    entry.block = Le32(record, 2);
    entry.size = Le32(record, 10);
    entry.recorded = RecordedTime(record);
    entry.name =
        settings_.names == IsoNames::kJoliet ? DecodeUcs2(rawName) : PrintableBytes(rawName);
    entry.name = WithoutVersion(std::move(entry.name));
    if (settings_.rockRidge) {
      const size_t systemUse = kRecordHeader + nameLength + (nameLength % 2 == 0 ? 1 : 0);
      if (systemUse + settings_.skip < length) {
        TakeSystemUse(record.substr(systemUse + settings_.skip), entry);
      }
    }
    continuesFile = (flags & kIsoMultiExtent) != 0 && !entry.IsDirectory();
    out.push_back(std::move(entry));
  }
  return IsoError::kNone;
}

void IsoRecordParser::TakeSystemUse(std::string_view area, IsoEntry& entry) const {
  std::string name;
  bool named = false;  // an NM entry without its continue flag has ended the name
  std::string continuation;
  for (size_t areas = 0; areas <= kMaxContinuations; ++areas) {
    std::optional<IsoExtent> next;
    uint32_t nextOffset = 0;
    for (size_t at = 0; at + 4 <= area.size();) {
      std::string_view signature = area.substr(at, 2);
      const size_t length = static_cast<uint8_t>(area[at + 2]);
      if (length < 4 || at + length > area.size()) break;
      std::string_view item = area.substr(at, length);
      at += length;
      if (signature == "ST") break;
      if (signature == "NM" && length >= 5 && !named) {
        const auto flags = static_cast<uint8_t>(item[4]);
        if ((flags & 0x06) != 0) continue;  // stands for "." or ".."
        name.append(item.substr(5).substr(0, kMaxNameBytes - std::min(name.size(), kMaxNameBytes)));
        named = (flags & 0x01) == 0;
      } else if (signature == "CE" && length >= 28) {
        next = IsoExtent{Le32(item, 4), Le32(item, 20)};
        nextOffset = Le32(item, 12);
      } else if (signature == "CL" && length >= 12) {
        // The directory moved away for its depth is read where it stands.
        entry.flags |= kIsoDirectory;
        entry.block = Le32(item, 4);
        entry.size = 0;
      } else if (signature == "RE") {
        entry.relocated = true;
      }
    }
    if (!next || next->bytes == 0 || next->bytes > kMaxContinuationBytes ||
        settings_.continuation == nullptr ||
        !settings_.continuation(settings_.context, next->block, nextOffset, next->bytes,
                                continuation)) {
      break;
    }
    area = continuation;
  }
  std::string printable = PrintableBytes(name);
  if (!printable.empty() && printable != "." && printable != "..") {
    entry.longName = std::move(printable);
  }
}

uint32_t IsoDotRecordLength(std::string_view bytes) {
  if (bytes.size() < kRecordHeader + 1 || static_cast<uint8_t>(bytes[0]) < kRecordHeader + 1 ||
      bytes[32] != '\1' || bytes[33] != '\0') {
    return 0;
  }
  return Le32(bytes, 10);
}

IsoVolume::Opening IsoVolume::Open(UniqueFd fd) {
  Opening opening;
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) {
    opening.error = IsoError::kReadFailed;
    opening.readErrno = errno;
    return opening;
  }
  uint64_t fileSize = static_cast<uint64_t>(status.st_size);
  uint64_t sessionBlock = 0;
  if (S_ISBLK(status.st_mode)) {
    const off_t end = ::lseek(fd.Get(), 0, SEEK_END);
    fileSize = end > 0 ? static_cast<uint64_t>(end) : 0;
    // On a multi-session disc the drive names where the last session starts.
    struct cdrom_multisession session {};
    session.addr_format = CDROM_LBA;
    if (::ioctl(fd.Get(), CDROMMULTISESSION, &session) == 0 && session.xa_flag != 0 &&
        session.addr.lba > 0) {
      sessionBlock = static_cast<uint64_t>(session.addr.lba);
    }
  }
  IsoVolume probe(std::move(fd), fileSize, IsoLayout{});
  const uint64_t first = (sessionBlock + kFirstDescriptor) * kSectorBytes;
  if (first >= fileSize) {
    opening.error = IsoError::kNotIso;
    return opening;
  }
  std::string descriptors;
  const uint64_t size =
      std::min<uint64_t>(kMaxDescriptors * kSectorBytes, (fileSize - first) & ~uint64_t{2047});
  if (IsoError error = probe.ReadAt(first, size, descriptors); error != IsoError::kNone) {
    opening.error = error;
    opening.readErrno = probe.readErrno_;
    return opening;
  }
  std::optional<IsoLayout> layout =
      ParseIsoDescriptors(descriptors, sessionBlock, fileSize, opening.error);
  if (!layout) return opening;
  opening.volume.reset(new IsoVolume(std::move(probe.fd_), fileSize, std::move(*layout)));
  // The root's "." record starts Rock Ridge with an SP entry that says how many bytes each
  // record's system use area skips.
  IsoLayout& found = opening.volume->layout_;
  std::string root;
  if (opening.volume->ReadAt(uint64_t{found.primaryRoot.block} * found.blockBytes,
                             std::min<uint64_t>(found.primaryRoot.bytes, 255),
                             root) == IsoError::kNone &&
      IsoDotRecordLength(root) != 0) {
    const size_t length = static_cast<uint8_t>(root[0]);
    const size_t systemUse = kRecordHeader + 1;
    if (length >= systemUse + 7 && root.size() >= length && root.substr(systemUse, 2) == "SP" &&
        static_cast<uint8_t>(root[systemUse + 4]) == 0xBE &&
        static_cast<uint8_t>(root[systemUse + 5]) == 0xEF) {
      found.rockRidge = true;
      found.systemUseSkip = static_cast<uint8_t>(root[systemUse + 6]);
    }
  }
  return opening;
}

IsoDirectory IsoVolume::ReadDirectory(IsoExtent extent, IsoNames names) {
  IsoDirectory directory;
  const uint64_t offset = uint64_t{extent.block} * layout_.blockBytes;
  if (extent.bytes == 0) {
    // A relocated directory: its own "." record gives its length.
    std::string first;
    directory.error = ReadAt(offset, layout_.blockBytes, first);
    if (directory.error != IsoError::kNone) return directory;
    extent.bytes = IsoDotRecordLength(first);
  }
  if (extent.bytes == 0 || extent.bytes > kMaxDirectoryBytes) {
    directory.error = IsoError::kDamaged;
    return directory;
  }
  directory.error = ReadAt(offset, extent.bytes, buffer_);
  if (directory.error != IsoError::kNone) return directory;
  IsoRecordParser::Settings settings;
  settings.blockBytes = layout_.blockBytes;
  settings.names = names;
  settings.rockRidge = layout_.rockRidge && names == IsoNames::kPrimary;
  settings.skip = layout_.systemUseSkip;
  settings.continuation = &IsoVolume::ReadContinuation;
  settings.context = this;
  directory.error = IsoRecordParser(settings).Parse(buffer_, directory.entries);
  return directory;
}

bool IsoVolume::ReadContinuation(void* context, uint32_t block, uint32_t offset, uint32_t length,
                                 std::string& out) {
  auto* volume = static_cast<IsoVolume*>(context);
  if (offset >= volume->layout_.blockBytes) return false;
  const uint64_t at = uint64_t{block} * volume->layout_.blockBytes + offset;
  return volume->ReadAt(at, length, out) == IsoError::kNone;
}

IsoError IsoVolume::ReadAt(uint64_t offset, uint64_t size, std::string& out) {
  if (offset > fileSize_ || size > fileSize_ - offset) return IsoError::kDamaged;
  out.resize(size);
  for (uint64_t done = 0; done < size;) {
    const ssize_t got =
        ::pread(fd_.Get(), out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      readErrno_ = errno;
      return IsoError::kReadFailed;
    }
    // The file grew shorter than it was: what is missing cannot be read.
    if (got == 0) return IsoError::kDamaged;
    done += static_cast<uint64_t>(got);
  }
  return IsoError::kNone;
}

}  // namespace qx
