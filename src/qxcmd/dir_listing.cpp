#include "qxcmd/dir_listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdio>

namespace qx {
namespace {

std::string Padded(std::string_view text, size_t width) {
  std::string result(text);
  if (result.size() < width) result.append(width - result.size(), ' ');
  return result;
}

// Columns 13 to 22: the size right-aligned to end at 22 (a longer number pushes on), or a
// marker at 14 to 18. Only "<DIR>" puts "DIR" at 15 to 17, the mark of a directory to be walked.
std::string SizeField(const ListedEntry& entry) {
  const char* marker = nullptr;
  switch (entry.kind) {
    case ListedKind::kFile: {
      char digits[32];
      std::snprintf(digits, sizeof digits, "%10llu", static_cast<unsigned long long>(entry.size));
      return digits;
    }
    case ListedKind::kDirectory:
      marker = "<DIR>";
      break;
    case ListedKind::kLink:
      marker = "<LNK>";
      break;
    case ListedKind::kMountPoint:
      marker = "<MNT>";
      break;
    case ListedKind::kDevice:
      marker = "<DEV>";
      break;
    case ListedKind::kPipe:
      marker = "<FIF>";
      break;
    case ListedKind::kSocket:
      marker = "<SOC>";
      break;
    case ListedKind::kUnknown:
      marker = "<UNK>";
      break;
  }
  return std::string(" ") + marker + "    ";
}

// " YYYY-MM-DD HH:MM" in local time, or as many blanks when the time is not known.
std::string DateField(const ListedEntry& entry) {
  struct tm local {};
  if (!entry.hasStatus || ::localtime_r(&entry.modified, &local) == nullptr) {
    return std::string(17, ' ');
  }
  char text[64];
  std::snprintf(text, sizeof text, " %04d-%02d-%02d %02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
  return text;
}

// The "." or ".." line of a directory below the root.
std::string DotLine(const char* name, int fd) {
  ListedEntry entry;
  entry.realName = entry.shortName = name;
  entry.kind = ListedKind::kDirectory;
  struct stat status {};
  if (fd >= 0 && ::fstat(fd, &status) == 0) {
    entry.modified = status.st_mtim.tv_sec;
    entry.hasStatus = true;
  }
  return EntryLine(entry);
}

uint64_t BytesFree(int fd) {
  struct statvfs space {};
  if (::fstatvfs(fd, &space) != 0) return 0;
  return static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
}

// The path of an entry from the drive's root with "/" separators, when its real names differ
// from the short names that the listing shows; empty otherwise.
std::string RealPathWhenDifferent(const DriveDirectory& directory, const ListedEntry& entry) {
  bool differs = entry.realName != entry.shortName;
  std::string path;
  for (size_t i = 0; i < directory.realNames.size(); ++i) {
    differs = differs || directory.realNames[i] != directory.shownNames[i];
    path += "/" + directory.realNames[i];
  }
  return differs ? path + "/" + entry.realName : std::string();
}

void Line(OutputSink& out, std::string_view text) {
  out.Write(text);
  out.Write(kLineEnd);
}

// A message on standard error, after everything listed so far, so both keep their order
// when they share one pipe.
void Message(OutputSink& out, OutputSink& err, std::string_view text) {
  out.Flush();
  Line(err, text);
  err.Flush();
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return result;
}

std::string VolumeLine(char letter, std::string_view label) {
  std::string line = std::string(" Volume in drive ") + letter;
  return label.empty() ? line + " has no label" : line + " is " + Printable(label);
}

std::string DirectoryLine(char letter, const std::vector<std::string>& shownNames) {
  std::string line = std::string(" Directory of  ") + letter + ":\\";
  for (size_t i = 0; i < shownNames.size(); ++i) {
    if (i > 0) line += "\\";
    line += Printable(shownNames[i]);
  }
  return line;
}

std::string EntryLine(const ListedEntry& entry, std::string_view realPath) {
  std::string_view shortName = entry.shortName;
  // "." and ".." are names of their own, not extensions.
  size_t dot = shortName.starts_with('.') ? std::string_view::npos : shortName.find('.');
  std::string_view extension = dot == std::string_view::npos ? "" : shortName.substr(dot + 1);
  std::string line = Padded(shortName.substr(0, dot), 8) + " " + Padded(extension, 3);
  line += SizeField(entry) + DateField(entry);
  if (!realPath.empty()) line += "  " + Printable(realPath);
  return line;
}

std::string SummaryLine(uint64_t files, uint64_t bytesFree) {
  char text[96];
  std::snprintf(text, sizeof text, " %9llu file(s) %15llu bytes free",
                static_cast<unsigned long long>(files), static_cast<unsigned long long>(bytesFree));
  return text;
}

UniqueFd OpenDriveRoot(const DriveRoot& drive) {
  int fd = ::open(drive.rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fd = ::open(drive.rootPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return UniqueFd(fd);
}

int ListDirectory(const DriveRoot& drive, int root, std::string_view path, OutputSink& out,
                  OutputSink& err) {
  struct stat rootStatus {};
  if (::fstat(root, &rootStatus) != 0) rootStatus.st_dev = 0;
  DriveDirectory directory = OpenDrivePath(root, rootStatus.st_dev, path);
  Line(out, "");
  Line(out, VolumeLine(drive.letter, VolumeLabel(drive)));
  Line(out, DirectoryLine(drive.letter, directory.shownNames));
  Line(out, "");
  if (directory.status == PathStatus::kNotFound) {
    Message(out, err, "File not found");
    return 1;
  }
  std::vector<ListedEntry> entries;
  if (directory.status == PathStatus::kAccessDenied ||
      ReadDirectory(directory.fd.Get(), rootStatus.st_dev, true, entries) != 0) {
    Message(out, err, "Access denied");
    Line(out, SummaryLine(0, BytesFree(root)));
    return 1;
  }
  if (!directory.realNames.empty()) {
    Line(out, DotLine(".", directory.fd.Get()));
    Line(out, DotLine("..", directory.parentFd.Get()));
  }
  uint64_t files = 0;
  for (const ListedEntry& entry : entries) {
    Line(out, EntryLine(entry, RealPathWhenDifferent(directory, entry)));
    if (entry.kind != ListedKind::kDirectory) ++files;
  }
  Line(out, SummaryLine(files, BytesFree(directory.fd.Get())));
  return 0;
}

}  // namespace qx
