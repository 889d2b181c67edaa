#include "qxcmd/dir_listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace qx {
namespace {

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

void Line(ByteSink& out, std::string_view text) {
  out.Write(text);
  out.Write(kLineEnd);
}

// The line of entry `position`, its status read as it is made so that no entry's status is
// held; counts the entries that are not directories into `files`. An entry gone since the
// directory was read has no line; one whose status read broke off gives its errno and no line.
int AppendEntryLine(std::string& out, const ListedDirectory& directory, size_t position,
                    uint64_t& files) {
  const DirectoryEntries& entries = directory.entries;
  std::string_view realName = entries.RealName(position);
  std::string shortName = ShownShortName(entries.ShortNameOf(position));
  EntryStatus status = ReadEntryStatus(directory.fd.Get(), realName.data(), directory.driveDevice);
  if (EntryIsGone(status.error)) return 0;
  if (status.error != 0 && status.kind != ListedKind::kUnreadable) return status.error;
  AppendEntryColumns(out, shortName, status);
  // An entry whose real path differs from its short-name path shows the real one.
  if (directory.realPathDiffers || realName != shortName) {
    AppendRealPath(out, directory.realPath);
    out += '/';
    AppendPrintable(out, realName);
  }
  out += kLineEnd;
  if (status.kind != ListedKind::kDirectory) ++files;
  return 0;
}

}  // namespace

std::string DirectoryLine(char letter, const std::vector<std::string>& shownNames) {
  std::string line = std::string(" Directory of  ") + letter + ":\\";
  for (size_t i = 0; i < shownNames.size(); ++i) {
    if (i > 0) line += "\\";
    line += Printable(shownNames[i]);
  }
  return line;
}

std::string EntryLine(const ListedEntry& entry, std::string_view realPath) {
  std::string line;
  AppendEntryColumns(line, entry.shortName, entry);
  if (!realPath.empty()) AppendRealPath(line, Printable(realPath));
  return line;
}

UniqueFd OpenDriveRoot(const DriveRoot& drive) {
  int fd = ::open(drive.rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Only a root that may not be read is listed as such; any other failure (an I/O error, the
  // place gone) leaves the drive not ready.
  if (fd < 0 && (errno == EACCES || errno == EPERM))
    fd = ::open(drive.rootPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return UniqueFd(fd);
}

int ListedDirectory::ReadEntries() {
  if (readError < 0) readError = entries.Read(fd.Get());
  return readError;
}

bool EntryLines::Produce(std::string& out, size_t atLeast) {
  if (done_) return false;
  const size_t target = out.size() + std::max<size_t>(atLeast, 1);
  const ListedDirectory& directory = *directory_;
  while (next_ < directory.entries.Size() && out.size() < target) {
    // A listing whose entry broke off ends without its summary, so that no reader takes it
    // for whole.
    if (int error = AppendEntryLine(out, directory, next_++, files_); error != 0) {
      directory.statusError = error;
      done_ = true;
      return true;
    }
  }
  if (next_ == directory.entries.Size() && out.size() < target) {
    out += SummaryLine(files_, BytesFree(directory.fd.Get()));
    out += kLineEnd;
    done_ = true;
  }
  return true;
}

void EntryLines::WriteAll(ByteSink& out) {
  std::string lines;
  while (Produce(lines, 64 * 1024)) {
    out.Write(lines);
    lines.clear();
  }
}

void WriteMessage(ByteSink& out, ByteSink& err, std::string_view text) {
  out.Flush();
  Line(err, text);
  err.Flush();
}

bool ReadingBrokeOff(int readError) {
  return readError > 0 && readError != EACCES && readError != EPERM && readError != EBADF;
}

ListingOutcome WriteListing(char letter, std::string_view label, ListingSubject& subject,
                            int rootFd, ListingSink& out, ByteSink& err) {
  Line(out, "");
  Line(out, VolumeLine(letter, label));
  Line(out, DirectoryLine(letter, subject.shownNames));
  Line(out, "");
  if (subject.status == PathStatus::kNotFound) {
    WriteMessage(out, err, "File not found");
    return ListingOutcome::kNotFound;
  }
  const int readError =
      subject.status == PathStatus::kAccessDenied ? EACCES : subject.directory->ReadEntries();
  // A directory that may not be read is listed as such and the walk goes on; one whose reading
  // broke off (the medium gone, an I/O error) has no whole listing, so none is left.
  if (ReadingBrokeOff(readError)) {
    WriteMessage(out, err, std::string("Not ready reading drive ") + letter);
    return ListingOutcome::kNotFound;
  }
  if (readError != 0) {
    WriteMessage(out, err, "Access denied");
    Line(out, kAccessDeniedLine);
    Line(out, SummaryLine(0, BytesFree(rootFd)));
    return ListingOutcome::kAccessDenied;
  }
  if (!subject.shownNames.empty()) {
    Line(out, DotLine(".", subject.directory->fd.Get()));
    Line(out, DotLine("..", subject.parentFd));
  }
  std::shared_ptr<const ListedDirectory> directory = subject.directory;
  out.TakeEntryLines(EntryLines(std::move(subject.directory)));
  // A sink that wrote the lines at once knows now whether an entry's status broke off.
  if (directory->statusError != 0) {
    WriteMessage(out, err, std::string("Not ready reading drive ") + letter);
    return ListingOutcome::kNotFound;
  }
  return ListingOutcome::kListed;
}

ListingSubject SubjectOf(DriveDirectory found, dev_t driveDevice) {
  ListingSubject subject;
  subject.status = found.status;
  subject.shownNames = std::move(found.shownNames);
  if (found.status != PathStatus::kFound) return subject;
  auto directory = std::make_shared<ListedDirectory>();
  directory->fd = std::move(found.fd);
  directory->driveDevice = driveDevice;
  for (size_t i = 0; i < found.realNames.size(); ++i) {
    directory->realPathDiffers =
        directory->realPathDiffers || found.realNames[i] != subject.shownNames[i];
    directory->realPath += "/";
    AppendPrintable(directory->realPath, found.realNames[i]);
  }
  subject.directory = std::move(directory);
  subject.parentHolder = std::move(found.parentFd);
  subject.parentFd = subject.parentHolder.Get();
  return subject;
}

}  // namespace qx
