// Numbered file channels for sequential text files: opened for output or input, written
// through print statements, read line by line, tested for their end and closed. Output
// reaches the file in blocks of kBlockBytes; every failure is raised, never returned.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/text.h"
#include "console/print_statement.h"
#include "platform/host_path.h"
#include "platform/memory_listing.h"

namespace qx {

class FileChannel;

// The collection of open channels, one per number from 1 to 255, and the listing files that
// the built-in interpreter holds in memory for them to read.
class FileChannels {
 public:
  static constexpr int16_t kDefaultRecordLength = -1;  // the default buffer
  static constexpr int16_t kCatalogChannel = 1;        // the catalog's channel
  static constexpr size_t kBlockBytes = 32 * 1024;     // a write-out, and the largest read

  FileChannels();
  ~FileChannels();
  FileChannels(const FileChannels&) = delete;
  FileChannels& operator=(const FileChannels&) = delete;

  // The lowest channel number from 1 up that has no open record.
  int16_t FreeChannel() const;
  // Creates name, or opens it to be cut off at the first write-out, on channel for output;
  // the file is locked for the channel's life, and a file locked elsewhere is failure 70. A
  // link at the name is followed to an existing file but never to create one, the open never
  // waits, and anything but a regular file or a character device is failure 75.
  void OpenForOutput(std::string_view name, int16_t channel,
                     int16_t recordLength = kDefaultRecordLength,
                     const CallSite& site = CallSite::current());
  // Opens the entry of an already resolved name for output as the name's own open does, without
  // looking for it again.
  void OpenForOutput(const ResolvedName& resolved, int16_t channel,
                     int16_t recordLength = kDefaultRecordLength,
                     const CallSite& site = CallSite::current());
  // Opens the entry of an already resolved name for output as OpenForOutput does, but to be
  // written after its present content, which stays as it is.
  void OpenForAppend(const ResolvedName& resolved, int16_t channel,
                     const CallSite& site = CallSite::current());
  // Opens the existing regular file name on channel for input; a link, a pipe, a device or a
  // folder at the name is failure 75, never followed or waited on. A listing file that the
  // built-in interpreter holds in memory comes before any file on disk.
  void OpenForInput(std::string_view name, int16_t channel,
                    int16_t recordLength = kDefaultRecordLength,
                    const CallSite& site = CallSite::current());
  // The output channel as a print target for one print statement.
  PrintTarget& SelectPrintChannel(int16_t channel, const CallSite& site = CallSite::current());
  // Reads one line without its line end.
  Text ReadLine(int16_t channel, const CallSite& site = CallSite::current());
  // Reads one line without its line end into `line`, whose room is used again.
  void ReadLine(int16_t channel, Text& line, const CallSite& site = CallSite::current());
  // Reads one line as ReadLine does when a byte is left to read (AtEndOfFile gives 0), and
  // gives whether there was one.
  bool ReadLineIfAny(int16_t channel, Text& line, const CallSite& site = CallSite::current());
  // -1 when no further byte can be read from the input channel, else 0.
  int16_t AtEndOfFile(int16_t channel, const CallSite& site = CallSite::current());
  // Writes out and closes a channel; a channel that is not open is ignored.
  void CloseChannel(int16_t channel, const CallSite& site = CallSite::current());
  // Writes out what the output channel holds and makes its file and the file's name durable
  // on a thread of its own, while the run goes on: its close waits for that, reports a failure
  // of it, and syncs again only a file written to since. A channel that is not open, or not a
  // file's, is ignored.
  void SyncInBackground(int16_t channel, const CallSite& site = CallSite::current());
  // Closes every open channel. A close that fails has abandoned its channel before its
  // failure is raised, so a second call closes the rest.
  void CloseAllFiles(const CallSite& site = CallSite::current());
  // Whether any open channel holds the file of this canonical path, compared without regard
  // to ASCII case, or the path names the file of an output channel under any name; with
  // `mayBeOnDisk` false the caller knows that no entry of the path's name is there, and only
  // the names are compared.
  bool IsOpen(std::string_view canonicalPath, bool mayBeOnDisk = true) const;
  // The listing files that the built-in interpreter holds in memory, which input channels open
  // before any file on disk of their name.
  MemoryListings& Listings() { return listings_; }

 private:
  // The open record of channel, or nullptr; an abandoned record is freed on the way.
  FileChannel* Find(int16_t channel);
  // The open input record of channel; a channel that is not open is failure 52, one open
  // for output failure 54.
  FileChannel& InputRecord(int16_t channel, const CallSite& site);
  // The checks of a channel number and record length before an open.
  void CheckNewChannel(int16_t channel, int16_t recordLength, const CallSite& site);
  // Opens the file at the canonical path for output on channel, locked, after the checks.
  void OpenPathForOutput(std::string path, int16_t channel, const CallSite& site);
  // Puts a new record over handle on channel; without memory for it the handle is closed.
  void AddChannel(int16_t channel, bool output, int handle, std::string canonicalPath,
                  const CallSite& site);

  // Opens the listing file `name` of directory that the built-in interpreter holds in memory
  // on channel, for input; false when there is none.
  bool OpenMemoryListing(const std::string& directory, std::string_view name, int16_t channel,
                         const CallSite& site);

  // Notes that channel holds a record now, one for output when `output`.
  void NoteRecord(int16_t channel, bool output = false) {
    recordsEnd_ = std::max(recordsEnd_, static_cast<size_t>(channel) + 1);
    held_.set(static_cast<size_t>(channel));
    outputs_.set(static_cast<size_t>(channel), output);
  }
  // Notes that channel holds no record any more.
  void ForgetRecord(int16_t channel) {
    held_.reset(static_cast<size_t>(channel));
    outputs_.reset(static_cast<size_t>(channel));
  }

  MemoryListings listings_;
  // A closed record that read a listing held in memory, kept to read the next one.
  std::unique_ptr<FileChannel> spareListingRecord_;
  // The open records by channel number; the walk looks one up for every line it reads.
  std::array<std::unique_ptr<FileChannel>, 256> open_;
  // One past the highest channel that may hold a record: the records are looked through up to
  // it, not through all 256.
  size_t recordsEnd_ = 0;
  // The channels that hold a record, and those of them that hold one for output: a walk asks
  // for a free channel at every level, below as many held ones as it is deep.
  std::bitset<256> held_;
  std::bitset<256> outputs_;
};

// Whether path names (through links too) a file that a channel of this process has open for
// output: the open catalog, whatever name or link leads to it.
bool IsOpenForOutput(const std::string& path);

}  // namespace qx
