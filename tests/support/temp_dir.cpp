/*
 * Gives tests scratch folders, whole-file reads and writes, and a temporary change of the current
 * directory. TempDir's members put the folder's path before a name and pass the work to the free
 * functions. Failed writes and chmods throw, while failed reads and listings give empty results;
 * the destructors use error codes so that a failing cleanup does not throw.
 */
#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "base/unique_fd.h"
#include "base/write_all.h"

namespace qx::test {
namespace {

// Gives the owner every right on each folder below path (and path itself), so that a tree a
// test has locked can be removed without the superuser's privileges.
void UnlockFolders(const std::filesystem::path& path) {
  // lstat does not follow a symbolic link, so a link to a folder outside the tree leaves that
  // folder's mode alone.
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return;
  ::chmod(path.c_str(), (status.st_mode & 07777) | S_IRWXU);
  // The chmod above has to come before the listing: a folder of mode 0000 is 0700 by now and can
  // be opened.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error))
    UnlockFolders(entry.path());
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return fd.Valid() ? ReadWholeFile(fd.Get()) : "";
}

std::string ReadWholeFile(int fd) {
  std::string bytes;
  char buffer[65536];
  // The function counts its own offset for pread, which leaves the descriptor's file position
  // where it was.
  for (off_t offset = 0;;) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    // A pipe or a device without offsets is read from where it stands.
    if (n < 0 && errno == ESPIPE) n = ::read(fd, buffer, sizeof buffer);
    // An error drops what was read so far, so a partial content is not taken for the whole.
    if (n <= 0) return n == 0 ? bytes : "";
    bytes.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  // The mode counts only for a new file and is narrowed by the umask; an existing file keeps its
  // own.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  int error = fd.Valid() ? WriteAll(fd.Get(), bytes) : errno;
  if (error != 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
}

void WriteShellScript(const std::string& path, std::string_view body) {
  WriteWholeFile(path, "#!/bin/sh\n" + std::string(body));
  // WriteWholeFile creates files without execute rights, and chmod, unlike open, ignores the
  // umask.
  if (::chmod(path.c_str(), 0755) != 0) throw std::runtime_error("cannot chmod " + path);
}

std::vector<std::string> EntryNames(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error))
    names.push_back(entry.path().filename().string());
  // A directory iterator gives entries in no specified order, so sorting makes the result
  // comparable.
  std::sort(names.begin(), names.end());
  return names;
}

void OpenToEveryone(const std::string& path) {
  if (::chmod(path.c_str(), 0777) != 0) throw std::runtime_error("cannot chmod " + path);
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qx-test-XXXXXX";
  // mkdtemp writes the chosen name over the six X in place, hence the mutable string.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
  }
  // Made absolute so that a relative TMPDIR still leads to the same folder after the test changes
  // its current directory.
  path_ = std::filesystem::absolute(pattern).string();
}

TempDir::~TempDir() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
  // Folders are unlocked only when the first removal fails, as it can on a folder without write
  // permission.
  if (error) {
    UnlockFolders(path_);
    std::filesystem::remove_all(path_, error);
  }
}

std::string TempDir::operator/(std::string_view name) const {
  // Plain joining keeps even a name with a leading slash below the folder, where std::filesystem's
  // own operator would replace the path.
  return path_ + "/" + std::string(name);
}

void TempDir::WriteFile(std::string_view name, std::string_view bytes) const {
  WriteWholeFile(*this / name, bytes);
}

std::string TempDir::ReadFile(std::string_view name) const {
  return ReadWholeFile(*this / name);
}

void TempDir::MakeDir(std::string_view name) const {
  std::filesystem::create_directories(*this / name);
}

std::string TempDir::WriteScript(std::string_view name, std::string_view body) const {
  WriteShellScript(*this / name, body);
  return *this / name;
}

CurrentDirectory::CurrentDirectory(const std::string& path)
    : previous_(std::filesystem::current_path().string()) {
  // The old directory is already stored here; if this throws, nothing has changed and no
  // destructor runs.
  std::filesystem::current_path(path);
}

CurrentDirectory::~CurrentDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

}  // namespace qx::test
