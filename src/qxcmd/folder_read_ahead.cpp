#include "qxcmd/folder_read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/thread_signals.h"

namespace qx {
namespace {

// How far ahead of the walk the threads may warm, in folders: enough to keep every thread
// busy, little enough that what was warmed is still cached when the walk comes.
constexpr size_t kLead = 256;
// How many folders may wait to be warmed; beyond, the latest in the walk's order are left out
// until the walk lists their parents.
constexpr size_t kMostPending = 2048;
// A thread needs little more than its listing buffer.
constexpr size_t kThreadStack = 512 * 1024;

// A folder below `root`, named by a path of real names: no link followed, no other filesystem
// entered, nothing outside the root reached.
int OpenBelow(int root, const std::string& path) {
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
  return static_cast<int>(
      ::syscall(SYS_openat2, root, path.empty() ? "." : path.c_str(), &how, sizeof how));
}

std::string ChildPath(const std::string& parent, const char* name) {
  return parent.empty() ? std::string(name) : parent + "/" + name;
}

}  // namespace

bool ComesBeforeInWalk(std::string_view a, std::string_view b) {
  // A separator ends a name, which comes before any longer name it begins.
  auto rank = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    if (a[i] != b[i]) return rank(a[i]) < rank(b[i]);
  }
  return a.size() < b.size();
}

bool HoldsOrIs(std::string_view a, std::string_view b) {
  return a.empty() || (b.starts_with(a) && (b.size() == a.size() || b[a.size()] == '/'));
}

FolderReadAhead::FolderReadAhead(UniqueFd root) : root_(std::move(root)) {}

std::unique_ptr<FolderReadAhead> FolderReadAhead::Start(UniqueFd root, int threads) {
  std::unique_ptr<FolderReadAhead> readAhead(new FolderReadAhead(std::move(root)));
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return nullptr;
  ::pthread_attr_setstacksize(&attributes, kThreadStack);
  // Signals stay with the run's own thread, whose waits look for them.
  {
    const ThreadSignalMask mask;
    for (int i = 0; i < threads; ++i) {
      pthread_t thread;
      auto body = [](void* self) -> void* {
        static_cast<FolderReadAhead*>(self)->Work();
        return nullptr;
      };
      if (::pthread_create(&thread, &attributes, body, readAhead.get()) != 0) break;
      readAhead->threads_.push_back(thread);
    }
  }
  ::pthread_attr_destroy(&attributes);
  if (readAhead->threads_.empty()) return nullptr;
  return readAhead;
}

FolderReadAhead::~FolderReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    pending_.clear();
  }
  wake_.notify_all();
  for (pthread_t thread : threads_)
    ::pthread_join(thread, nullptr);
}

bool FolderReadAhead::Passed(std::string_view path) const {
  return ComesBeforeInWalk(path, walkAt_) && !HoldsOrIs(path, walkAt_);
}

void FolderReadAhead::Queue(std::string path) {
  if (warmed_.contains(path) || underWay_.contains(path)) return;
  if (pending_.size() >= kMostPending) {
    if (!ComesBeforeInWalk(path, *pending_.rbegin())) return;
    pending_.erase(std::prev(pending_.end()));
  }
  pending_.insert(std::move(path));
}

void FolderReadAhead::Listed(std::string_view path) {
  std::unique_lock lock(mutex_);
  walkAt_.assign(path);
  // What the walk has come to no longer counts towards the lead.
  const bool warmed = warmed_.contains(walkAt_);
  warmed_.erase(warmed_.begin(), warmed_.upper_bound(walkAt_));
  for (auto it = pending_.begin(); it != pending_.end() && ComesBeforeInWalk(*it, walkAt_);) {
    it = Passed(*it) ? pending_.erase(it) : std::next(it);
  }
  // A folder that was left out, or that the threads have not come to, is listed again by them
  // for its subfolders: it is in the caches now, and they are what lies ahead.
  if (!warmed && !underWay_.contains(walkAt_)) Queue(walkAt_);
  // Started in the middle of a walk, the threads list the folders above it too (the walk has
  // them in the caches): their later subfolders lie ahead as well.
  if (!followed_) {
    followed_ = true;
    for (size_t end = walkAt_.rfind('/'); end != std::string::npos && end > 0;
         end = walkAt_.rfind('/', end - 1)) {
      Queue(walkAt_.substr(0, end));
    }
    if (!walkAt_.empty()) Queue("");
  }
  lock.unlock();
  wake_.notify_all();
}

void FolderReadAhead::Work() {
  std::vector<std::string> subfolders;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || (!pending_.empty() && warmed_.size() < kLead); });
    if (stopping_) return;
    std::string path = std::move(pending_.extract(pending_.begin()).value());
    // A folder met again on its way (queued once more by the walk) is warmed once.
    if (Passed(path) || underWay_.contains(path)) continue;
    auto underWay = underWay_.insert(path).first;
    lock.unlock();
    subfolders.clear();
    Warm(path, subfolders);
    lock.lock();
    underWay_.erase(underWay);
    if (stopping_) return;
    // A folder the walk has already listed waits for nothing.
    if (ComesBeforeInWalk(walkAt_, path)) warmed_.insert(path);
    for (std::string& subfolder : subfolders) {
      if (!Passed(subfolder)) Queue(std::move(subfolder));
    }
    wake_.notify_all();
  }
}

void FolderReadAhead::Warm(const std::string& path, std::vector<std::string>& subfolders) const {
  UniqueFd folder(OpenBelow(root_.Get(), path));
  if (!folder.Valid()) return;
  alignas(dirent64) char buffer[32 * 1024];
  for (;;) {
    const ssize_t got = ::getdents64(folder.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      // The walk shows no name that begins with ".", and enters no such folder.
      if (entry->d_name[0] == '.') continue;
      if (stopping_) return;
      struct stat status {};
      const bool statted =
          ::fstatat(folder.Get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0;
      const bool isFolder = entry->d_type == DT_DIR ||
                            (entry->d_type == DT_UNKNOWN && statted && S_ISDIR(status.st_mode));
      if (isFolder) subfolders.push_back(ChildPath(path, entry->d_name));
    }
  }
  std::sort(subfolders.begin(), subfolders.end(), ComesBeforeInWalk);
}

}  // namespace qx
