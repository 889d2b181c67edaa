// Read-ahead for a walk of a host folder tree on cold media: a few threads open, list and stat
// the folders that the walk will come to next, only so that the kernel has them in its caches
// when the walk gets there. Nothing they read is handed on, and their own failures are ignored:
// the walk reads every folder itself and meets every error where it always does.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace qx {

// Whether path `a` comes before path `b` in the walk's order: folders depth first, the entries
// of each in byte order of their names. Paths are real names from the root joined by "/", the
// root itself empty.
bool ComesBeforeInWalk(std::string_view a, std::string_view b);

// Whether the folder `a` is `b` or holds it, at any depth (the root holds every folder).
bool HoldsOrIs(std::string_view a, std::string_view b);

// The order of ComesBeforeInWalk, for the sets of paths.
struct WalkOrder {
  bool operator()(const std::string& a, const std::string& b) const {
    return ComesBeforeInWalk(a, b);
  }
};

// The threads that warm the folders below one root ahead of the walk. They keep to the root's
// filesystem, follow no symbolic link and enter no folder whose name begins with ".", as the
// walk does; they stay at most a bounded number of folders ahead of it, and hold a bounded
// number of paths and one descriptor each besides the root's.
class FolderReadAhead {
 public:
  // Starts `threads` threads below the root `root`, a descriptor of its own; nullptr when no
  // thread could be started.
  static std::unique_ptr<FolderReadAhead> Start(UniqueFd root, int threads);

  // Stops the threads: each ends at its next entry, and every descriptor is closed once it
  // returns.
  ~FolderReadAhead();

  FolderReadAhead(const FolderReadAhead&) = delete;
  FolderReadAhead& operator=(const FolderReadAhead&) = delete;

  // The walk has come to the folder `path`: whatever lies before it is no longer warmed, and
  // its subfolders are, unless they are on their way already.
  void Listed(std::string_view path);

 private:
  explicit FolderReadAhead(UniqueFd root);

  // One thread's loop: takes the next folder in the walk's order and warms it.
  void Work();
  // Opens, lists and stats the folder `path`; `subfolders` gets its subfolders, in walk order.
  void Warm(const std::string& path, std::vector<std::string>& subfolders) const;
  // Whether the walk has left `path` and everything below it behind.
  bool Passed(std::string_view path) const;
  // Adds `path` to the folders to warm, keeping only the earliest ones when there are too many.
  void Queue(std::string path);

  UniqueFd root_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> stopping_ = false;         // set under the mutex, read by Warm without it
  bool followed_ = false;                      // the walk has listed a folder since the start
  std::string walkAt_;                         // the folder the walk listed last
  std::set<std::string, WalkOrder> pending_;   // to warm, earliest in the walk first
  std::set<std::string, WalkOrder> warmed_;    // warmed, the walk not there yet
  std::set<std::string, WalkOrder> underWay_;  // being warmed now
  std::vector<pthread_t> threads_;
};

}  // namespace qx
