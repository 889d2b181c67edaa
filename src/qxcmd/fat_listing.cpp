/*
 * Writes a DIR listing straight from a FAT volume to a sink. The path is walked from the root one
 * component at a time, collecting short names for the heading and real names for the long path.
 * The directories and the free count are read before the first line goes out, so a read failure
 * yields no value and no partial listing. A path that names no directory still gets the volume and
 * directory heading, then the message.
 */
#include "qxcmd/fat_listing.h"

#include <fcntl.h>

#include <cstdio>
#include <vector>

#include "qxcmd/directory_reader.h"
#include "qxcmd/fat_directory.h"

namespace qx {
namespace {

// " YYYY-MM-DD HH:MM" as the entry stores it, local time of the machine that wrote it.
void AppendFatDate(std::string& line, const FatTimestamp& stamp) {
  char text[32];
  // The result has 17 characters whatever the entry holds, since the bit fields cap the year at
  // 2107 and the other numbers at two digits. Date 0x1CBF and time 0x32C0 give " 1994-05-31
  // 06:22"; a zero date gives 1980-00-00.
  int length = std::snprintf(text, sizeof text, " %04d-%02d-%02d %02d:%02d", stamp.Year(),
                             stamp.Month(), stamp.Day(), stamp.Hour(), stamp.Minute());
  line.append(text, static_cast<size_t>(length));
}

// The entry line of `entry`: the columns of every listing, the date as stored, and the real
// path when it differs from the short one.
std::string FatEntryLine(const FatEntry& entry, const std::string& realPath, bool pathDiffers) {
  EntryStatus status;
  status.kind = entry.IsDirectory() ? ListedKind::kDirectory : ListedKind::kFile;
  status.size = entry.IsDirectory() ? 0 : entry.size;
  // Without a status the columns end in blanks, which are cut off below to make room for the
  // stored date.
  status.hasStatus = false;
  std::string line;
  AppendEntryColumns(line, entry.shortName, status);
  // The columns leave 17 blanks for a time they do not know; the stored one goes there.
  line.resize(line.size() - 17);
  AppendFatDate(line, entry.modified);
  // Once a folder on the way has a differing real name, entries below it show their path even if
  // their own names match: README.TXT inside "Program Files" ends in "  /Program
  // Files/README.TXT".
  if (!entry.dot && (pathDiffers || entry.RealName() != entry.shortName)) {
    line += "  " + realPath + "/" + Printable(entry.RealName());
  }
  return line;
}

void Line(ByteSink& out, std::string_view text) {
  out.Write(text);
  out.Write(kLineEnd);
}

}  // namespace

std::optional<FatDrive> OpenFatDrive(const std::string& place) {
  std::optional<CodePage> codePage = CodePage::FromEnvironment();
  if (!codePage) codePage = CodePage::Named(kDefaultCodePage);
  if (!codePage) return std::nullopt;
  FatVolume::Opening opening =
      FatVolume::Open(UniqueFd(::open(place.c_str(), O_RDONLY | O_CLOEXEC)));
  if (!opening.volume) return std::nullopt;
  FatDirectory root = ReadFatRoot(*opening.volume, *codePage);
  if (root.error != FatError::kNone) return std::nullopt;
  FatDrive drive{std::move(opening.volume), std::move(*codePage), "", ""};
  drive.label = FatVolumeLabel(*drive.volume, drive.codePage, root.entries);
  drive.serial = FatSerialText(drive.volume->Layout());
  return drive;
}

std::string SerialLine(std::string_view serial) {
  return std::string(" Volume Serial Number is ") + std::string(serial);
}

std::optional<ListingOutcome> WriteFatListing(char letter, std::string_view label, FatDrive& drive,
                                              std::string_view path, ListingSink& out,
                                              ByteSink& err) {
  FatDirectory directory = ReadFatRoot(*drive.volume, drive.codePage);
  std::vector<std::string> shownNames;
  std::string realPath;
  bool pathDiffers = false;
  bool found = true;
  for (std::string_view component : PathComponents(path)) {
    // Checks the read made before the loop or by the previous pass, so a name is not looked up in
    // a partly read directory.
    if (directory.error != FatError::kNone) return std::nullopt;
    const size_t at = FindFatEntry(directory.entries, component);
    if (at == directory.entries.size() || !directory.entries[at].IsDirectory() ||
        directory.entries[at].dot) {
      // The component goes into the heading as it was given, there being no stored directory name
      // to show.
      shownNames.emplace_back(component);
      found = false;
      break;
    }
    // Copied because directory, which owns the entry, is replaced at the end of the pass.
    const FatEntry entry = directory.entries[at];
    shownNames.push_back(entry.shortName);
    realPath += "/" + Printable(entry.RealName());
    pathDiffers = pathDiffers || entry.RealName() != entry.shortName;
    directory = ReadFatSubdirectory(*drive.volume, drive.codePage, entry);
  }
  // The last directory read has had no later pass to check it.
  if (found && directory.error != FatError::kNone) return std::nullopt;
  uint64_t bytesFree = 0;
  if (found && drive.volume->BytesFree(bytesFree) != FatError::kNone) return std::nullopt;
  Line(out, "");
  Line(out, VolumeLine(letter, label));
  if (!drive.serial.empty()) Line(out, SerialLine(drive.serial));
  Line(out, DirectoryLine(letter, shownNames));
  Line(out, "");
  if (!found) {
    WriteMessage(out, err, "File not found");
    return ListingOutcome::kNotFound;
  }
  uint64_t files = 0;
  for (const FatEntry& entry : directory.entries) {
    // An empty shownNames means the root, where dot entries are not listed.
    if (entry.IsLeftOut() || (entry.dot && shownNames.empty())) continue;
    Line(out, FatEntryLine(entry, realPath, pathDiffers));
    // Directories, dot entries included, get a line but are not counted: ".", "..", one folder and
    // two files make a count of 2.
    if (!entry.IsDirectory()) ++files;
  }
  Line(out, SummaryLine(files, bytesFree));
  return ListingOutcome::kListed;
}

}  // namespace qx
