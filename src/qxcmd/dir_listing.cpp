#include "qxcmd/dir_listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdio>

namespace qx {
namespace {

void AppendPadded(std::string& line, std::string_view text, size_t width) {
  line.append(text);
  if (text.size() < width) line.append(width - text.size(), ' ');
}

// Columns 13 to 22: the size right-aligned to end at 22 (a longer number pushes on), or a
// marker at 14 to 18. Only "<DIR>" puts "DIR" at 15 to 17, the mark of a directory to be walked.
void AppendSizeField(std::string& line, const EntryStatus& status) {
  const char* marker = nullptr;
  switch (status.kind) {
    case ListedKind::kFile: {
      char digits[32];
      int length = std::snprintf(digits, sizeof digits, "%10llu",
                                 static_cast<unsigned long long>(status.size));
      line.append(digits, static_cast<size_t>(length));
      return;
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
  line += ' ';
  line += marker;
  line += "    ";
}

// " YYYY-MM-DD HH:MM" in local time, or as many blanks when the time is not known.
void AppendDateField(std::string& line, const EntryStatus& status) {
  struct tm local {};
  if (!status.hasStatus || ::localtime_r(&status.modified, &local) == nullptr) {
    line.append(17, ' ');
    return;
  }
  char text[64];
  int length = std::snprintf(text, sizeof text, " %04d-%02d-%02d %02d:%02d", local.tm_year + 1900,
                             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
  line.append(text, static_cast<size_t>(length));
}

// The "." or ".." line of a directory below the root.
std::string DotLine(const char* name, int fd) {
  ListedEntry entry;
  entry.shortName = name;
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

// The directory part of the real paths that entry lines show: "/" and the real name of each
// directory from the drive's root, and whether it differs from the path of short names.
struct RealDirectoryPath {
  std::string path;
  bool differs = false;
};

RealDirectoryPath RealPathOf(const DriveDirectory& directory) {
  RealDirectoryPath result;
  for (size_t i = 0; i < directory.realNames.size(); ++i) {
    result.differs = result.differs || directory.realNames[i] != directory.shownNames[i];
    result.path += "/" + directory.realNames[i];
  }
  return result;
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

// Writes the line of every entry, its status read as it is written so that no entry's status
// is held, and gives the number of entries that are not directories.
uint64_t WriteEntryLines(const DirectoryEntries& entries, const DriveDirectory& directory,
                         dev_t driveDevice, OutputSink& out) {
  RealDirectoryPath realDirectory = RealPathOf(directory);
  std::string printableDirectory = Printable(realDirectory.path);
  std::string line;
  uint64_t files = 0;
  for (size_t position = 0; position < entries.Size(); ++position) {
    std::string_view realName = entries.RealName(position);
    ShortName shortName = entries.ShortNameOf(position);
    EntryStatus status = ReadEntryStatus(directory.fd.Get(), realName.data(), driveDevice);
    line.clear();
    AppendEntryColumns(line, shortName.View(), status);
    // An entry whose real path differs from its short-name path shows the real one.
    if (realDirectory.differs || realName != shortName.View()) {
      line += "  ";
      line += printableDirectory;
      line += '/';
      AppendPrintable(line, realName);
    }
    line += kLineEnd;
    out.Write(line);
    if (status.kind != ListedKind::kDirectory) ++files;
  }
  return files;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string result;
  AppendPrintable(result, text);
  return result;
}

void AppendPrintable(std::string& line, std::string_view text) {
  size_t start = line.size();
  line.append(text);
  for (size_t i = start; i < line.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(line[i]);
    if (byte < 0x20 || byte == 0x7F) line[i] = '?';
  }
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

void AppendEntryColumns(std::string& line, std::string_view shortName, const EntryStatus& status) {
  // "." and ".." are names of their own, not extensions.
  size_t dot = shortName.starts_with('.') ? std::string_view::npos : shortName.find('.');
  std::string_view extension = dot == std::string_view::npos ? "" : shortName.substr(dot + 1);
  AppendPadded(line, shortName.substr(0, dot), 8);
  line += ' ';
  AppendPadded(line, extension, 3);
  AppendSizeField(line, status);
  AppendDateField(line, status);
}

std::string EntryLine(const ListedEntry& entry, std::string_view realPath) {
  std::string line;
  AppendEntryColumns(line, entry.shortName, entry);
  if (!realPath.empty()) {
    line += "  ";
    AppendPrintable(line, realPath);
  }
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

ListingOutcome ListDirectory(const DriveRoot& drive, int root, std::string_view path,
                             OutputSink& out, OutputSink& err) {
  struct stat rootStatus {};
  if (::fstat(root, &rootStatus) != 0) rootStatus.st_dev = 0;
  DriveDirectory directory = OpenDrivePath(root, rootStatus.st_dev, path);
  Line(out, "");
  Line(out, VolumeLine(drive.letter, VolumeLabel(drive)));
  Line(out, DirectoryLine(drive.letter, directory.shownNames));
  Line(out, "");
  if (directory.status == PathStatus::kNotFound) {
    Message(out, err, "File not found");
    return ListingOutcome::kNotFound;
  }
  DirectoryEntries entries;
  if (directory.status == PathStatus::kAccessDenied || entries.Read(directory.fd.Get()) != 0) {
    Message(out, err, "Access denied");
    Line(out, SummaryLine(0, BytesFree(root)));
    return ListingOutcome::kAccessDenied;
  }
  if (!directory.realNames.empty()) {
    Line(out, DotLine(".", directory.fd.Get()));
    Line(out, DotLine("..", directory.parentFd.Get()));
  }
  uint64_t files = WriteEntryLines(entries, directory, rootStatus.st_dev, out);
  Line(out, SummaryLine(files, BytesFree(directory.fd.Get())));
  return ListingOutcome::kListed;
}

}  // namespace qx
