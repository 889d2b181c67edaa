#include "run/catalog_continuation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "base/unique_fd.h"
#include "catalog/catalog_layout.h"
#include "run/disk_section.h"

namespace qx {
namespace {

// A line longer than this is no line a catalog is made of.
constexpr size_t kLongestLine = size_t{1} << 20;

// A title longer than this could not be typed, and would not fit the headings made of it.
constexpr size_t kLongestTitle = 1024;

constexpr std::string_view kNoCatalog = "it is not a catalog: it does not begin with a heading";

// Follows the lines of a file and tells whether they make one whole catalog.
class CatalogShape {
 public:
  // Takes the next whole line, without its line end; false once it is known to be no catalog.
  bool Take(std::string_view line) {
    ++lineNumber_;
    if (lineNumber_ == 1 && !line.empty()) return Fail(std::string(kNoCatalog));
    if (lineNumber_ == 2) {
      std::optional<std::string_view> title = TitleOf(line);
      if (!title || title->size() > kLongestTitle) return Fail(std::string(kNoCatalog));
      title_ = Text(*title);
    }
    if (lineNumber_ > 2 && DiskNumberOf(line)) {
      if (lastDisk_ == INT16_MAX) return Fail("it holds as many disks as a catalog can");
      const int16_t expected = static_cast<int16_t>(lastDisk_ + 1);
      if (CentredText(line) != DiskHeadingText(expected, title_)) {
        return Fail("it is not a whole catalog: line " + std::to_string(lineNumber_) +
                    " is not the heading of disk " + std::to_string(expected));
      }
      lastDisk_ = expected;
    }
    beforeLastEmpty_ = lastEmpty_;
    lastEmpty_ = line.empty();
    lastRule_ = IsRuleLine(line);
    return true;
  }

  // What the lines taken make; `cutInsideLine` when the file ended after a line's last end.
  CatalogCheck Finish(bool cutInsideLine) const {
    if (!fault_.empty()) return {std::nullopt, fault_};
    if (lineNumber_ == 0 && !cutInsideLine) return {std::nullopt, "it is empty"};
    if (lineNumber_ < 2 || lastDisk_ == 0) return {std::nullopt, std::string(kNoCatalog)};
    if (cutInsideLine) return {std::nullopt, "it is not a whole catalog: its last line is cut off"};
    if (!lastRule_ || !beforeLastEmpty_) {
      return {std::nullopt, "it is not a whole catalog: it was cut off after line " +
                                std::to_string(lineNumber_) + ", its end rule is missing"};
    }
    if (lastDisk_ == INT16_MAX) return {std::nullopt, "it holds as many disks as a catalog can"};
    return {ContinuedCatalog{title_, lastDisk_, {}}, {}};
  }

 private:
  bool Fail(std::string fault) {
    fault_ = std::move(fault);
    return false;
  }

  size_t lineNumber_ = 0;
  Text title_;
  int16_t lastDisk_ = 0;
  bool lastEmpty_ = false;
  bool beforeLastEmpty_ = false;
  bool lastRule_ = false;
  std::string fault_;
};

// Feeds the lines of fd to shape, a line being ended by CR LF; the check's result.
CatalogCheck ReadShape(int fd) {
  CatalogShape shape;
  std::string line;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {std::nullopt, std::string("it cannot be read: ") + std::strerror(errno)};
    if (got == 0) break;
    std::string_view rest(buffer, static_cast<size_t>(got));
    while (!rest.empty()) {
      const size_t lineFeed = rest.find('\n');
      line.append(rest.substr(0, lineFeed));
      if (line.size() > kLongestLine)
        return {std::nullopt, "it is not a catalog: a line is too long"};
      if (lineFeed == std::string_view::npos) break;
      rest.remove_prefix(lineFeed + 1);
      // A line feed without its carriage return is part of the line.
      if (line.empty() || line.back() != '\r') {
        line.push_back('\n');
        continue;
      }
      line.pop_back();
      if (!shape.Take(line)) return shape.Finish(false);
      line.clear();
    }
  }
  return shape.Finish(!line.empty());
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

CatalogCheck CheckCatalogToContinue(const ResolvedName& resolved) {
  if (!resolved.exists) return {std::nullopt, "there is none in this folder"};
  const std::string path = resolved.CanonicalPath();
  // The catalog may be a link to where it is kept, as for every run; a pipe or device there is
  // never waited on.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file.Valid())
    return {std::nullopt, std::string("it cannot be read: ") + std::strerror(errno)};
  struct stat status = {};
  if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
    return {std::nullopt, "it is not a file"};
  CatalogCheck check = ReadShape(file.Get());
  if (check.catalog) check.catalog->file = status;
  return check;
}

bool StillTheCheckedFile(const ContinuedCatalog& catalog, const ResolvedName& resolved) {
  struct stat status = {};
  return ::stat(resolved.CanonicalPath().c_str(), &status) == 0 && SameFile(status, catalog.file);
}

std::string RefusalMessage(std::string_view name, std::string_view fault) {
  return "qxcat: cannot add to " + std::string(name) + ": " + std::string(fault) +
         "; nothing was changed";
}

}  // namespace qx
