// The floors under a whole catalogue of a tree: the least work any cataloguer must do there.
//
//   qx_walk_floor list ROOT           one getdents64 pass over each folder and one fstatat per
//                                     entry, folders entered depth first as they are met;
//   qx_walk_floor write ROOT OUTPUT   the same, each folder also sorted by the bytes of its
//                                     names and every file written into OUTPUT as a line laid
//                                     out like a catalog's entry line, through a 32 KiB buffer.
//
// Names beginning with a dot are skipped, as the catalogue hides them. Prints the files and
// folders it met, so that a run can be checked against the tree.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The entry line's columns: the folder, then the name, the extension, the size and the date.
constexpr size_t kFolderColumns = 39;
constexpr size_t kNameColumns = 9;
constexpr size_t kExtensionColumns = 3;
constexpr int kSizeColumns = 10;

struct Entry {
  uint32_t nameOffset;
  bool isFolder;
  uint64_t size;
  time_t modified;
};

// One folder's entries; the names sit in one block, each ended by a zero byte.
struct Folder {
  std::string names;
  std::vector<Entry> entries;
  const char* NameOf(const Entry& entry) const { return names.data() + entry.nameOffset; }
};

struct Counts {
  uint64_t files = 0;
  uint64_t folders = 0;
  uint64_t failures = 0;
};

// The output file, written in whole 32 KiB blocks.
class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  void Append(std::string_view text) {
    while (!text.empty()) {
      size_t room = sizeof buffer_ - used_;
      size_t part = std::min(room, text.size());
      std::memcpy(buffer_ + used_, text.data(), part);
      used_ += part;
      text.remove_prefix(part);
      if (used_ == sizeof buffer_) Flush();
    }
  }
  bool Flush() {
    for (size_t at = 0; at < used_;) {
      ssize_t wrote = ::write(fd_, buffer_ + at, used_ - at);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return false;
      at += static_cast<size_t>(wrote);
    }
    used_ = 0;
    return true;
  }

 private:
  int fd_;
  size_t used_ = 0;
  char buffer_[32 * 1024];
};

// Lists dirFd in one getdents64 pass and stats each entry; false when it could not be read.
bool ReadFolder(int dirFd, Folder& folder, Counts& counts) {
  alignas(dirent64) char buffer[32 * 1024];
  for (;;) {
    ssize_t got = ::getdents64(dirFd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t at = 0; at < got;) {
      const auto* found = reinterpret_cast<const dirent64*>(buffer + at);
      at += found->d_reclen;
      if (found->d_name[0] == '.') continue;
      struct stat status {};
      if (::fstatat(dirFd, found->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        ++counts.failures;
        continue;
      }
      Entry entry{static_cast<uint32_t>(folder.names.size()), S_ISDIR(status.st_mode),
                  static_cast<uint64_t>(status.st_size), status.st_mtim.tv_sec};
      folder.names.append(found->d_name);
      folder.names.push_back('\0');
      folder.entries.push_back(entry);
    }
  }
}

// The date column, formatted again only when the minute changes.
class DateColumn {
 public:
  std::string_view Of(time_t modified) {
    time_t minute = modified / 60;
    if (minute != minute_) {
      minute_ = minute;
      struct tm local {};
      localtime_r(&modified, &local);
      std::snprintf(text_, sizeof text_, "%04d-%02d-%02d %02d:%02d", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
    }
    return text_;
  }

 private:
  time_t minute_ = -1;
  char text_[64] = {};
};

class Walk {
 public:
  Walk(bool sortAndWrite, Output* output) : sortAndWrite_(sortAndWrite), output_(output) {}

  // Walks the folder open on dirFd (taken over and closed); folderPath is its catalog path
  // ("\", "\DOS") and realPath its real one ("", "/dos").
  void Visit(int dirFd, const std::string& folderPath, const std::string& realPath) {
    ++counts_.folders;
    Folder folder;
    if (!ReadFolder(dirFd, folder, counts_)) ++counts_.failures;
    if (sortAndWrite_) {
      std::sort(folder.entries.begin(), folder.entries.end(),
                [&folder](const Entry& a, const Entry& b) {
                  return std::strcmp(folder.NameOf(a), folder.NameOf(b)) < 0;
                });
    }
    for (const Entry& entry : folder.entries) {
      const char* name = folder.NameOf(entry);
      if (!entry.isFolder) {
        ++counts_.files;
        if (sortAndWrite_) WriteLine(folderPath, realPath, name, entry);
        continue;
      }
      int childFd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (childFd < 0) {
        ++counts_.failures;
        continue;
      }
      std::string childPath = folderPath.size() == 1 ? folderPath : folderPath + "\\";
      AppendUpper(childPath, name);
      Visit(childFd, childPath, realPath + "/" + name);
    }
    ::close(dirFd);
  }

  const Counts& Totals() const { return counts_; }

 private:
  static void AppendUpper(std::string& to, std::string_view name) {
    for (char c : name)
      to.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  }

  // The folder column, on a line of its own when it is too wide; the 8.3 columns from the
  // name's first characters; the size, the date and the real path.
  void WriteLine(const std::string& folderPath, const std::string& realPath, std::string_view name,
                 const Entry& entry) {
    line_.assign(folderPath);
    if (line_.size() >= kFolderColumns) line_.push_back('\n');
    line_.resize(line_.size() < kFolderColumns ? kFolderColumns : line_.size() + kFolderColumns,
                 ' ');
    size_t dot = name.rfind('.');
    std::string_view base = name.substr(0, std::min(dot, kNameColumns - 1));
    std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1, 3);
    AppendUpper(line_, base);
    line_.append(kNameColumns - base.size(), ' ');
    AppendUpper(line_, extension);
    line_.append(kExtensionColumns - extension.size(), ' ');
    char size[24];
    auto [end, error] = std::to_chars(size, size + sizeof size, entry.size);
    (void)error;
    line_.append(static_cast<size_t>(std::max<std::ptrdiff_t>(kSizeColumns - (end - size), 1)),
                 ' ');
    line_.append(size, end);
    line_.push_back(' ');
    line_.append(dates_.Of(entry.modified));
    line_.append("  ");
    line_.append(realPath);
    line_.push_back('/');
    line_.append(name);
    line_.push_back('\n');
    output_->Append(line_);
  }

  bool sortAndWrite_;
  Output* output_;
  Counts counts_;
  DateColumn dates_;
  std::string line_;
};

}  // namespace

int main(int argc, char** argv) {
  const bool write = argc == 4 && std::strcmp(argv[1], "write") == 0;
  if (!write && !(argc == 3 && std::strcmp(argv[1], "list") == 0)) {
    std::fprintf(stderr, "usage: %s list ROOT | %s write ROOT OUTPUT\n", argv[0], argv[0]);
    return 2;
  }
  int rootFd = ::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) {
    std::perror(argv[2]);
    return 1;
  }
  int outputFd = -1;
  if (write) {
    outputFd = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outputFd < 0) {
      std::perror(argv[3]);
      return 1;
    }
  }
  Output output(outputFd);
  Walk walk(write, &output);
  walk.Visit(rootFd, "\\", "");
  if (write && (!output.Flush() || ::close(outputFd) != 0)) {
    std::perror(argv[3]);
    return 1;
  }
  const Counts& totals = walk.Totals();
  std::printf("%llu files, %llu folders, %llu not read\n",
              static_cast<unsigned long long>(totals.files),
              static_cast<unsigned long long>(totals.folders),
              static_cast<unsigned long long>(totals.failures));
  return totals.failures == 0 ? 0 : 1;
}
