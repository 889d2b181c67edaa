#include "qxcmd/dir_listing.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace qx {
namespace {

// Appends the "." or ".." line of a directory below the root, from the status of the directory
// it stands for (blank where that is not known), and its line end.
void AppendDotLine(std::string& lines, std::string_view name, const DiskDirectory* directory) {
  EntryStatus status;
  if (directory != nullptr) status = directory->OwnStatus();
  status.kind = ListedKind::kDirectory;
  // The ".." line of a folder is most often the "." line of its neighbour's or the ".." line
  // of the folder before: the line made last for each name is kept with the status it shows.
  struct Made {
    EntryStatus status;
    std::string line;
  };
  thread_local Made made[2];
  Made& last = made[name.size() == 1 ? 0 : 1];
  const auto sameTime = [](const std::optional<StoredTime>& a, const std::optional<StoredTime>& b) {
    return a.has_value() == b.has_value() &&
           (!a || (a->year == b->year && a->month == b->month && a->day == b->day &&
                   a->hour == b->hour && a->minute == b->minute));
  };
  if (last.line.empty() || last.status.modified != status.modified ||
      last.status.hasStatus != status.hasStatus || last.status.size != status.size ||
      last.status.error != status.error || !sameTime(last.status.stored, status.stored)) {
    last.line.clear();
    AppendEntryColumns(last.line, name, status);
    last.line += kLineEnd;
    last.status = status;
  }
  lines += last.line;
}

void Line(ByteSink& out, std::string_view text) {
  out.Write(text);
  out.Write(kLineEnd);
}

// The line of entry `position`, its status read as it is made so that no entry's status is
// held; counts the entries that are not directories into `files`. An entry gone since the
// directory was read has no line; one whose status read broke off gives its errno and no line.
int AppendEntryLine(std::string& out, const DiskDirectory& directory, size_t position,
                    uint64_t& files) {
  if (!directory.IsShown(position)) return 0;
  EntryStatus status = directory.StatusOf(position);
  if (EntryIsGone(status.error)) return 0;
  if (status.error != 0 && status.kind != ListedKind::kUnreadable) return status.error;
  const std::string shortName = directory.ShortNameOf(position);
  const std::string_view realName = directory.RealNameOf(position);
  AppendEntryColumns(out, shortName, status);
  // An entry whose real path differs from its short-name path shows the real one.
  if (!directory.IsDot(position) && (directory.realPathDiffers || realName != shortName)) {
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
  std::string line;
  AppendDirectoryLine(line, letter, shownNames);
  return line;
}

void AppendDirectoryLine(std::string& line, char letter,
                         const std::vector<std::string>& shownNames) {
  line += " Directory of  ";
  line += letter;
  line += ":\\";
  // A deep folder's many short names are joined first and made printable in one piece, the
  // same as "\\" is printable, rather than with a call for each.
  if (shownNames.size() >= 8) {
    thread_local std::string path;
    path.clear();
    for (size_t i = 0; i < shownNames.size(); ++i) {
      if (i > 0) path += '\\';
      path += shownNames[i];
    }
    AppendPrintable(line, path);
    return;
  }
  for (size_t i = 0; i < shownNames.size(); ++i) {
    if (i > 0) line += "\\";
    AppendPrintable(line, shownNames[i]);
  }
}

std::string EntryLine(const ListedEntry& entry, std::string_view realPath) {
  // Room for the columns and a short real path at once, rather than growing twice: the dot
  // lines of every folder are made here.
  std::string line;
  line.reserve(64 + realPath.size());
  AppendEntryColumns(line, entry.shortName, entry);
  if (!realPath.empty()) AppendRealPath(line, Printable(realPath));
  return line;
}

std::string SerialLine(std::string_view serial) {
  return std::string(" Volume Serial Number is ") + std::string(serial);
}

bool EntryLines::Produce(std::string& out, size_t atLeast) {
  if (done_) return false;
  const size_t target = out.size() + std::max<size_t>(atLeast, 1);
  const DiskDirectory& directory = *directory_;
  // Room for the lines to come is made at once rather than by growing the text again and
  // again; a line with its real name seldom needs more. A deep walk holds one such text for
  // every level. Nearly every line shows its real path too, the folder's real path and the
  // name: a host's names are mostly in lower case.
  constexpr size_t kRoomPerLine = 64;
  const size_t room = (directory.Size() - next_ + 1) * kRoomPerLine +
                      (directory.Size() - next_) * (directory.realPath.size() + 1);
  out.reserve(std::min(target, out.size() + room) + kRoomPerLine);
  while (next_ < directory.Size() && out.size() < target) {
    // A listing whose entry broke off ends without its summary, so that no reader takes it
    // for whole.
    if (int error = AppendEntryLine(out, directory, next_++, files_); error != 0) {
      directory.statusError = error;
      done_ = true;
      return true;
    }
  }
  if (next_ == directory.Size() && out.size() < target) {
    AppendSummaryLine(out, files_, directory.BytesFree());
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

ListingOutcome WriteListing(char letter, std::string_view label, std::string_view serial,
                            ListingSubject& subject, const DiskDirectory& root, ListingSink& out,
                            ByteSink& err) {
  // The heading (and the dot lines) are made in one piece and written at once; the room is
  // kept for the next listing.
  thread_local std::string heading;
  // The volume line of a walk's listings is the same for every one: it is made once for its
  // drive and label.
  thread_local std::string volumeLine;
  thread_local char volumeLetter = 0;
  thread_local std::string volumeLabel;
  if (letter != volumeLetter || label != volumeLabel) {
    volumeLine.clear();
    AppendVolumeLine(volumeLine, letter, label);
    volumeLetter = letter;
    volumeLabel = label;
  }
  heading.clear();
  heading += kLineEnd;
  heading += volumeLine;
  heading += kLineEnd;
  if (!serial.empty()) {
    heading += SerialLine(serial);
    heading += kLineEnd;
  }
  if (subject.shownPath) {
    heading += " Directory of  ";
    heading += letter;
    heading += ":\\";
    heading += *subject.shownPath;
  } else {
    AppendDirectoryLine(heading, letter, subject.shownNames);
  }
  heading += kLineEnd;
  heading += kLineEnd;
  if (subject.status == PathStatus::kNotFound) {
    out.Write(heading);
    WriteMessage(out, err, "File not found");
    return ListingOutcome::kNotFound;
  }
  const int readError =
      subject.status == PathStatus::kAccessDenied ? EACCES : subject.directory->ReadEntries();
  // A directory that may not be read is listed as such and the walk goes on; one whose reading
  // broke off (the medium gone, an I/O error) has no whole listing, so none is left.
  if (ReadingBrokeOff(readError)) {
    out.Write(heading);
    WriteMessage(out, err, std::string("Not ready reading drive ") + letter);
    return ListingOutcome::kNotFound;
  }
  if (readError != 0) {
    out.Write(heading);
    WriteMessage(out, err, "Access denied");
    Line(out, kAccessDeniedLine);
    Line(out, SummaryLine(0, root.BytesFree()));
    return ListingOutcome::kAccessDenied;
  }
  const bool belowRoot =
      subject.shownPath ? !subject.shownPath->empty() : !subject.shownNames.empty();
  if (belowRoot && !subject.directory->StoresDotEntries()) {
    AppendDotLine(heading, ".", subject.directory.get());
    AppendDotLine(heading, "..", subject.parent.get());
  }
  out.Write(heading);
  std::shared_ptr<const DiskDirectory> directory = subject.directory;
  out.TakeEntryLines(EntryLines(std::move(subject.directory)));
  // A sink that wrote the lines at once knows now whether an entry's status broke off.
  if (directory->statusError != 0) {
    WriteMessage(out, err, std::string("Not ready reading drive ") + letter);
    return ListingOutcome::kNotFound;
  }
  return ListingOutcome::kListed;
}

}  // namespace qx
