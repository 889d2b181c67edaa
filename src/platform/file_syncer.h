// The making durable of an output file and its name on a thread of its own, while the run
// goes on.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace qx {

// A file's data and its name made durable: the file itself, then the folder that holds its
// entry. A host that cannot sync this kind of file (EINVAL) has nothing to make durable. Gives
// the errno of a sync that failed, else 0; nothing is raised.
int SyncFileAndFolderError(int handle, const std::string& path);

// Syncs an open file and its name on a thread of its own, which starts at the first request
// and makes every sync of the file in turn, keeping the first failure until Wait tells it;
// the handle stays the owner's, which keeps it open until Wait has returned.
class FileSyncer {
 public:
  // A syncer of the file open as handle, found at path.
  FileSyncer(int handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  // Waits for what was asked and ends the thread.
  ~FileSyncer();
  FileSyncer(const FileSyncer&) = delete;
  FileSyncer& operator=(const FileSyncer&) = delete;

  // Asks for the whole file and its name to be made durable, as SyncFileAndFolderError does;
  // false when no thread can be had, and nothing is done.
  bool SyncWhole();
  // Waits until what was asked is done; gives the errno of the first sync that failed since
  // the last wait, else 0.
  int Wait();

 private:
  // Starts the thread unless it runs; false when it cannot.
  bool Start();
  // The thread: does what is asked, in turn, until it is told to stop.
  void Run();

  const int handle_;
  const std::string path_;
  std::mutex mutex_;
  std::condition_variable changed_;  // a request, a stop, or work done
  bool wholeAsked_ = false;          // a sync of the whole file waits
  int wholeError_ = 0;               // the errno of the first sync of the whole file that failed
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace qx
