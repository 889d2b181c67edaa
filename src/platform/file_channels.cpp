#include "platform/file_channels.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_syncer.h"
#include "platform/host_error.h"
#include "platform/host_path.h"
#include "platform/memory_listing.h"

namespace qx {
namespace {

constexpr int16_t kLowestChannel = 1;
constexpr int16_t kHighestChannel = 255;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kEndOfFileMark = 26;  // Ctrl-Z: ends the text of a file being read
// An input buffer is never smaller than this, however short its file.
constexpr size_t kSmallestInputBuffer = 512;

// The device and inode of every file this process has open for output, so that the file of
// the open catalog is known under any name, a link or a second spelling included.
std::vector<std::pair<dev_t, ino_t>>& OutputFiles() {
  static std::vector<std::pair<dev_t, ino_t>> files;
  return files;
}

bool IsChannelNumber(int16_t channel) {
  return channel >= kLowestChannel && channel <= kHighestChannel;
}

// Whether an entry of this mode may be read as a listing: a regular file only.
bool IsRegularKind(mode_t mode) {
  return S_ISREG(mode);
}

// Whether an entry of this mode may be written as the catalog: a regular file, or a device
// such as /dev/null. A pipe, a socket or a folder is refused.
bool IsWritableKind(mode_t mode) {
  return S_ISREG(mode) || S_ISCHR(mode);
}

// Raises the failure of an open that the host refused with error. Whatever the host answered,
// an entry of a kind that is refused is a refused access; followLinks tells whether the entry
// is looked at through a link at the name.
[[noreturn]] void RaiseRefusedOpen(const std::string& path, int error, bool followLinks,
                                   bool (*acceptable)(mode_t), uint16_t otherwise,
                                   const CallSite& site) {
  struct stat status;
  const int found = followLinks ? stat(path.c_str(), &status) : lstat(path.c_str(), &status);
  if (found == 0 && !acceptable(status.st_mode)) RaiseFailure(kPathFileAccessError, site);
  RaiseHostError(error, otherwise, site);
}

// Closes handle and raises failure 75 unless it is open on an entry of an acceptable kind.
void RefuseUnlessAcceptable(int handle, bool (*acceptable)(mode_t), const CallSite& site) {
  struct stat status;
  if (fstat(handle, &status) == 0 && acceptable(status.st_mode)) return;
  close(handle);
  RaiseFailure(kPathFileAccessError, site);
}

// Opens the catalog file at path for writing, creating it when there is none. The catalog is
// the user's own file: a link at its name is followed to a file that exists, so the catalog
// may be kept elsewhere on purpose, but no file is ever created through a link. No open waits:
// a pipe without a reader fails at once.
int OpenCatalogFile(const std::string& path, const CallSite& site) {
  constexpr int kFlags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  // Each round fails, or finds the entry it looks for, unless the entry changes under it.
  for (int round = 0; round < 3; ++round) {
    // No O_TRUNC: the old content stays until the first write-out.
    int handle = open(path.c_str(), kFlags);
    if (handle >= 0) return handle;
    if (errno != ENOENT) {
      RaiseRefusedOpen(path, errno, true, IsWritableKind, kTooManyFiles, site);
    }
    // O_EXCL makes a link at the name fail, wherever it points. A missing entry here can
    // only be a directory of the path.
    handle = open(path.c_str(), kFlags | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (handle >= 0) return handle;
    if (errno != EEXIST) RaiseHostError(errno, kTooManyFiles, site, HostPathPart::kDirectory);
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
      RaiseFailure(kPathFileAccessError, site);
    }
  }
  RaiseFailure(kPathFileAccessError, site);
}

// Whether any of the length bytes at from is below 32, as a line end, a NUL and the
// end-of-text mark are: every line read is looked at here, sixteen bytes at a time.
bool HoldsControlByte(const uint8_t* from, size_t length) {
  using Chunk = uint8_t __attribute__((vector_size(16)));
  constexpr size_t kChunk = sizeof(Chunk);
  if (length >= kChunk) {
    Chunk below{};
    for (size_t at = 0; at + kChunk <= length; at += kChunk) {
      Chunk bytes;
      std::memcpy(&bytes, from + at, kChunk);
      below |= reinterpret_cast<Chunk>(bytes < 32);
    }
    // The last chunk ends at the last byte, over bytes already looked at, not beyond it.
    Chunk bytes;
    std::memcpy(&bytes, from + length - kChunk, kChunk);
    below |= reinterpret_cast<Chunk>(bytes < 32);
    uint64_t halves[2];
    std::memcpy(halves, &below, sizeof halves);
    return (halves[0] | halves[1]) != 0;
  }
  if (length >= sizeof(uint64_t)) {
    // Eight bytes in a word: a byte below 32 borrows into its top bit, which it did not have.
    auto below = [](const uint8_t* at) {
      uint64_t word;
      std::memcpy(&word, at, sizeof word);
      return (word - 0x2020202020202020u) & ~word & 0x8080808080808080u;
    };
    return (below(from) | below(from + length - sizeof(uint64_t))) != 0;
  }
  bool below = false;
  for (size_t at = 0; at < length; ++at)
    below |= from[at] < 32;
  return below;
}

// The length of the run of bytes at from that holds no byte a line reader must look at: a line
// end, a NUL or the end-of-text mark.
size_t PlainRun(const uint8_t* from, size_t length) {
  // A line of a listing nearly always runs plainly to its CR: that is sought first, and the
  // bytes before it are searched for the other three only when they hold a control byte.
  if (const void* found = std::memchr(from, kCarriageReturn, length)) {
    length = static_cast<size_t>(static_cast<const uint8_t*>(found) - from);
  }
  if (!HoldsControlByte(from, length)) return length;
  for (const uint8_t stop : {kLineFeed, uint8_t{0}, kEndOfFileMark}) {
    if (const void* found = std::memchr(from, stop, length)) {
      length = static_cast<size_t>(static_cast<const uint8_t*>(found) - from);
    }
  }
  return length;
}

}  // namespace

// One open channel: the handle, its buffer and the state of reading or writing.
class FileChannel final : public PrintTarget {
 public:
  // The two modes this system opens.
  enum class Mode : uint8_t { kInput = 1, kOutput = 2 };

  static constexpr size_t kBufferSize = FileChannels::kBlockBytes;
  static constexpr int kWidth = 255;

  // A new record over handle, which it owns from now on.
  FileChannel(Mode mode, int handle, bool regularFile, std::string canonicalPath)
      : mode_(mode),
        handle_(handle),
        regularFile_(regularFile),
        pendingTruncation_(mode == Mode::kOutput),
        canonicalPath_(std::move(canonicalPath)) {
    struct stat status;
    if (mode == Mode::kOutput && fstat(handle, &status) == 0) {
      identity_ = {status.st_dev, status.st_ino};
      OutputFiles().push_back(identity_);
    }
    if (mode == Mode::kOutput) buffer_ = std::make_unique<uint8_t[]>(kBufferSize);
  }
  // A new input record over a listing file held in memory.
  FileChannel(std::shared_ptr<const MemoryListing> listing, std::string canonicalPath)
      : FileChannel(Mode::kInput, -1, false, std::move(canonicalPath)) {
    memory_.emplace(std::move(listing));
    readingMemory_ = true;
  }
  ~FileChannel() override { Abandon(); }

  // Whether the record read a listing held in memory, and so may read another.
  bool ReadsMemory() const { return memory_.has_value(); }
  // Makes a closed record that read a listing held in memory read listing from its start as
  // the file `name` of directory, in the room of the reading before.
  void ReadListing(std::shared_ptr<const MemoryListing> listing, std::string_view directory,
                   std::string_view name) {
    memory_->Restart(std::move(listing));
    readingMemory_ = true;
    moreData_ = true;
    data_ = nullptr;
    count_ = 0;
    position_ = 0;
    column_ = 0;
    AssignJoinedPath(canonicalPath_, directory, name);
  }
  FileChannel(const FileChannel&) = delete;
  FileChannel& operator=(const FileChannel&) = delete;

  // The mode the channel was opened in.
  Mode ChannelMode() const { return mode_; }
  // The canonical path of the channel's file.
  const std::string& CanonicalPath() const { return canonicalPath_; }
  // The device and inode of an output channel's file; zero for an input channel.
  std::pair<dev_t, ino_t> Identity() const { return identity_; }
  // Whether the file can be cut off: not a device or a pipe.
  bool IsRegularFile() const { return regularFile_; }
  // Whether the handle is gone: the channel is free again and its record waits to be freed.
  bool Abandoned() const { return handle_ < 0 && !readingMemory_; }

  // 255: no line length limit on a file.
  int Width() const override { return kWidth; }
  // The file column: printable bytes since the last CR, modulo 256.
  int PrintColumn() const override { return column_; }
  // A file never moves an item to the next line.
  bool AppliesFitRule() const override { return false; }
  // Copies the bytes into the buffer in spans, writing out each full block first.
  void WriteBytes(std::string_view bytes, const CallSite& site) override;
  // Puts CR LF into the buffer.
  void WriteLineEnd(const CallSite& site) override;

  // Whether a byte of the file's text is left to read; the end-of-text mark ends it for good.
  bool HasText(const CallSite& site);
  // Reads one line without its line end into `line` (see FileChannels::ReadLine).
  void ReadLine(Text& line, const CallSite& site);

  // Writes out what waits (output) and closes the handle; the channel is abandoned either way.
  void Close(const CallSite& site);
  // Writes out what waits and makes the file durable on a thread of its own, which Close
  // waits for; without a thread to be had, Close does it all.
  void SyncInBackground(const CallSite& site);
  // Closes the handle without writing anything further.
  void Abandon();
  // Makes an output channel write after the file's present content instead of replacing it; a
  // failed write-out is cut back to a line of its own, never into that content.
  void KeepContent(const CallSite& site);
  // Takes the file out of the files open for output.
  void ForgetIdentity();

 private:
  // Waits for what the syncer was asked, if there is one, and ends its thread; gives the errno
  // of a sync of the whole file that failed, else 0.
  int EndSyncer();
  // The file's syncer, made at the first need.
  FileSyncer& Syncer();
  // Follows the print column over bytes just put into the buffer.
  void FollowColumn(std::string_view bytes);
  void WriteOut(const CallSite& site);
  // Notes that the first done bytes of the buffer reached the file, and where its last whole
  // line now ends.
  void NoteWritten(size_t done);
  // After a failed write-out: cuts the file back to the end of its last whole line, so that
  // no fragment of a line is left to be read as an entry; later bytes go on from there.
  void CutBackToLastLine();
  // Takes the next span of the file's bytes; false at the end of the file.
  bool Refill(const CallSite& site);

  Mode mode_;
  int handle_;
  bool regularFile_;  // whether the file can be cut off (devices and pipes cannot)
  std::unique_ptr<FileSyncer> syncer_;  // output: syncs the file while the run goes on
  off_t syncedUpTo_ = -1;               // output: the bytes written out when a sync was asked
  bool moreData_ = true;
  bool readingMemory_ = false;  // whether a memory listing is being read, in place of a handle
  bool pendingTruncation_;
  const uint8_t* data_ = nullptr;  // input: the span being read, in the buffer or in memory
  size_t count_ = 0;               // input: bytes in the span
  size_t position_ = 0;            // input: next byte of the span; output: bytes waiting
  size_t capacity_ = 0;            // input: the size of the buffer, once made
  uint8_t column_ = 0;
  off_t written_ = 0;                   // output: bytes of the file written since it was cut off
  off_t wholeLines_ = 0;                // output: where the last whole line in the file ends
  bool lastWasCr_ = false;              // output: whether the last byte in the file is a CR
  std::pair<dev_t, ino_t> identity_{};  // output: the file's device and inode
  std::optional<MemoryListingReader> memory_;  // in place of the handle, for a memory file
  std::unique_ptr<uint8_t[]> buffer_;  // made for output at once, for input at the first read
  std::string canonicalPath_;
};

void FileChannel::WriteBytes(std::string_view bytes, const CallSite& site) {
  while (!bytes.empty()) {
    if (position_ == kBufferSize) WriteOut(site);
    const size_t taken = std::min(bytes.size(), kBufferSize - position_);
    std::memcpy(buffer_.get() + position_, bytes.data(), taken);
    position_ += taken;
    FollowColumn(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
  }
}

void FileChannel::KeepContent(const CallSite& site) {
  pendingTruncation_ = false;
  const off_t end = lseek(handle_, 0, SEEK_END);
  if (end < 0) RaiseHostError(errno, kPathFileAccessError, site);
  written_ = end;
  wholeLines_ = end;
  lastWasCr_ = false;
}

void FileChannel::WriteLineEnd(const CallSite& site) {
  WriteBytes("\r\n", site);
}

void FileChannel::FollowColumn(std::string_view bytes) {
  // A CR starts the column again; each printable byte after the last one moves it on, as an
  // 8-bit counter: 255 goes on at 0. Every byte of the catalog passes here, so the CR is sought
  // by memrchr and the control bytes are counted in a loop without branches, which the
  // compiler does many bytes at a time.
  if (bytes.empty()) return;
  const void* lastCr = memrchr(bytes.data(), kCarriageReturn, bytes.size());
  if (lastCr != nullptr) {
    column_ = 0;
    bytes.remove_prefix(static_cast<size_t>(static_cast<const char*>(lastCr) - bytes.data()) + 1);
  }
  // The column counts modulo 256, so the count of control bytes may too: in bytes, sixteen or
  // more of them at a time.
  uint8_t controls = 0;
  for (const char c : bytes)
    controls = static_cast<uint8_t>(controls + (static_cast<uint8_t>(c) < 32 ? 1 : 0));
  column_ = static_cast<uint8_t>(column_ + bytes.size() - controls);
}

void FileChannel::WriteOut(const CallSite& site) {
  if (pendingTruncation_) {
    // The old content goes only now, so that a run that fails before its first block
    // leaves the old file as it was.
    pendingTruncation_ = false;
    if (regularFile_ && ftruncate(handle_, 0) != 0) {
      RaiseHostError(errno, kPathFileAccessError, site);
    }
  }
  const size_t waiting = position_;
  position_ = 0;
  for (size_t done = 0; done < waiting;) {
    ssize_t written = write(handle_, buffer_.get() + done, waiting - done);
    if (written < 0 && errno == EINTR) continue;
    if (written > 0) {
      done += static_cast<size_t>(written);
      continue;
    }
    // A write that takes nothing is a full disk; a host error is looked up. Either way the
    // bytes of this write-out are lost, and a full disk also gives up the channel.
    uint16_t failure =
        written == 0 ? kShortWriteFailure : FailureOfHostError(errno, kPathFileAccessError);
    NoteWritten(done);
    CutBackToLastLine();
    if (failure == kDiskFull) Abandon();
    RaiseFailure(failure, site);
  }
  NoteWritten(waiting);
}

void FileChannel::NoteWritten(size_t done) {
  // The last whole line ends at the last LF that follows a CR; the search goes back from the
  // end of what was written, over LFs that stand alone.
  for (size_t end = done; end > 0;) {
    const void* found = memrchr(buffer_.get(), kLineFeed, end);
    if (found == nullptr) break;
    const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(found) - buffer_.get());
    if (at > 0 ? buffer_[at - 1] == kCarriageReturn : lastWasCr_) {
      wholeLines_ = written_ + static_cast<off_t>(at) + 1;
      break;
    }
    end = at;
  }
  if (done > 0) lastWasCr_ = buffer_[done - 1] == kCarriageReturn;
  written_ += static_cast<off_t>(done);
}

void FileChannel::CutBackToLastLine() {
  if (!regularFile_ || written_ == wholeLines_) return;
  // The failure being reported already says what went wrong; a cut that fails too changes
  // nothing about it.
  if (ftruncate(handle_, wholeLines_) == 0 && lseek(handle_, wholeLines_, SEEK_SET) >= 0) {
    written_ = wholeLines_;
    lastWasCr_ = false;
  }
}

bool FileChannel::Refill(const CallSite& site) {
  position_ = 0;
  count_ = 0;
  if (memory_) {
    const std::string_view span = memory_->NextSpan();
    data_ = reinterpret_cast<const uint8_t*>(span.data());
    count_ = span.size();
    return count_ != 0;
  }
  if (buffer_ == nullptr) {
    // A listing is read whole, one buffer for each level of the walk: a short file needs no
    // more room than it holds.
    struct stat status;
    const size_t size = fstat(handle_, &status) == 0 ? static_cast<size_t>(status.st_size) : 0;
    capacity_ = std::clamp(size, kSmallestInputBuffer, kBufferSize);
    buffer_ = std::make_unique<uint8_t[]>(capacity_);
  }
  ssize_t got;
  do {
    got = read(handle_, buffer_.get(), capacity_);
  } while (got < 0 && errno == EINTR);
  if (got < 0) RaiseHostError(errno, kPathFileAccessError, site);
  data_ = buffer_.get();
  count_ = static_cast<size_t>(std::max<ssize_t>(got, 0));
  return count_ != 0;
}

bool FileChannel::HasText(const CallSite& site) {
  if (!moreData_) return false;
  if (position_ == count_ && !Refill(site)) {
    moreData_ = false;
    return false;
  }
  // The mark stays where it is and ends the text for good.
  if (data_[position_] == kEndOfFileMark) moreData_ = false;
  return moreData_;
}

void FileChannel::ReadLine(Text& line, const CallSite& site) {
  if (!HasText(site)) RaiseFailure(kInputPastEndOfFile, site);
  line.clear();
  // Nearly every line runs plainly to a CR with its LF right after it in the same span: such a
  // line is taken in one piece, as the loop below would take it.
  const uint8_t* from = data_ + position_;
  const size_t left = count_ - position_;
  const size_t plain = PlainRun(from, left);
  if (plain + 2 <= left && from[plain] == kCarriageReturn && from[plain + 1] == kLineFeed) {
    if (plain > static_cast<size_t>(kMaxTextLength)) RaiseFailure(kBadFileName, site);
    line.assign(reinterpret_cast<const char*>(from), plain);
    position_ += plain + 2;
    return;
  }
  auto append = [&](const uint8_t* from, size_t length) {
    // A listing line beyond the string limit names a path too long for the system.
    if (line.size() + length > static_cast<size_t>(kMaxTextLength)) {
      RaiseFailure(kBadFileName, site);
    }
    line.append(reinterpret_cast<const char*>(from), length);
  };
  while (HasText(site)) {
    // The bytes up to the next one that needs a look go into the line as one span.
    const size_t plain = PlainRun(data_ + position_, count_ - position_);
    append(data_ + position_, plain);
    position_ += plain;
    if (position_ == count_ || data_[position_] == kEndOfFileMark) continue;
    const uint8_t byte = data_[position_++];
    if (byte == 0) continue;  // NULs are dropped
    if (byte == kCarriageReturn) {
      // CR ends the line; a LF right after it belongs to the line end.
      if (HasText(site) && data_[position_] == kLineFeed) ++position_;
      break;
    }
    // A LF is data, and so are the LFs after it and one CR that follows them directly; the
    // byte after those is taken from the top again.
    append(&byte, 1);
    while (HasText(site) && data_[position_] == kLineFeed)
      append(&data_[position_++], 1);
    if (HasText(site) && data_[position_] == kCarriageReturn) append(&data_[position_++], 1);
  }
}

void FileChannel::Close(const CallSite& site) {
  if (memory_) return Abandon();
  if (mode_ == Mode::kOutput) {
    WriteOut(site);
    // A catalog counts as written only once it is on the disk: a write-back that fails later
    // would otherwise lose it after the run has said that all went well. A sync begun before
    // made durable what was written out by then; only a file that grew since is synced again.
    const bool syncedWhole = syncedUpTo_ == written_;
    if (const int error = EndSyncer(); error != 0) RaiseHostError(error, kDeviceIoError, site);
    if (regularFile_ && !syncedWhole) {
      if (const int error = SyncFileAndFolderError(handle_, canonicalPath_); error != 0)
        RaiseHostError(error, kDeviceIoError, site);
    }
  }
  ForgetIdentity();
  const int handle = handle_;
  handle_ = -1;
  // After close the handle is gone whatever it answers (EINTR included), so it is not retried.
  if (close(handle) != 0 && errno != EINTR) RaiseHostError(errno, kPathFileAccessError, site);
}

void FileChannel::SyncInBackground(const CallSite& site) {
  if (mode_ != Mode::kOutput || !regularFile_ || handle_ < 0) return;
  WriteOut(site);
  // Without a thread to be had, the close syncs the file as it would have.
  if (Syncer().SyncWhole()) syncedUpTo_ = written_;
}

int FileChannel::EndSyncer() {
  if (!syncer_) return 0;
  const int error = syncer_->Wait();
  syncer_.reset();
  return error;
}

FileSyncer& FileChannel::Syncer() {
  if (!syncer_) syncer_ = std::make_unique<FileSyncer>(handle_, canonicalPath_);
  return *syncer_;
}

void FileChannel::ForgetIdentity() {
  if (mode_ != Mode::kOutput || handle_ < 0) return;
  std::vector<std::pair<dev_t, ino_t>>& files = OutputFiles();
  auto found = std::find(files.begin(), files.end(), identity_);
  if (found != files.end()) files.erase(found);
}

void FileChannel::Abandon() {
  // A memory listing's reader keeps its room, for a record that reads another.
  if (memory_) memory_->Release();
  readingMemory_ = false;
  // The syncer's thread is done with the handle before it goes.
  EndSyncer();
  if (handle_ < 0) return;
  ForgetIdentity();
  close(handle_);
  handle_ = -1;
}

FileChannels::FileChannels() = default;

// Records still open here were not closed by the ending; their handles go without a write-out,
// because a destructor cannot report a failure.
FileChannels::~FileChannels() = default;

int16_t FileChannels::FreeChannel() const {
  // The lowest channel without a record, unless a lower one holds an abandoned record: only an
  // output record is abandoned without the collection knowing (a full disk gives its channel
  // up), and those are few, so each below the free one is looked at.
  const size_t channel = (~held_)._Find_next(kLowestChannel - 1);
  for (size_t output = outputs_._Find_first(); output < channel;
       output = outputs_._Find_next(output)) {
    if (open_[output]->Abandoned()) return static_cast<int16_t>(output);
  }
  return static_cast<int16_t>(channel);
}

FileChannel* FileChannels::Find(int16_t channel) {
  std::unique_ptr<FileChannel>& record = open_[channel];
  if (record == nullptr) return nullptr;
  // An abandoned channel is free: its record goes now.
  if (record->Abandoned()) {
    record.reset();
    ForgetRecord(channel);
    return nullptr;
  }
  return record.get();
}

void FileChannels::CheckNewChannel(int16_t channel, int16_t recordLength, const CallSite& site) {
  if (!IsChannelNumber(channel)) RaiseFailure(kBadFileNameOrNumber, site);
  if (Find(channel) != nullptr) RaiseFailure(kFileAlreadyOpen, site);
  // Only the default buffer exists; a positive record length is taken as the default.
  if (recordLength <= 0 && recordLength != kDefaultRecordLength) {
    RaiseFailure(kIllegalFunctionCall, site);
  }
}

void FileChannels::AddChannel(int16_t channel, bool output, int handle, std::string canonicalPath,
                              const CallSite& site) {
  const FileChannel::Mode mode = output ? FileChannel::Mode::kOutput : FileChannel::Mode::kInput;
  struct stat status;
  const bool regularFile = fstat(handle, &status) == 0 && S_ISREG(status.st_mode);
  try {
    open_[channel] =
        std::make_unique<FileChannel>(mode, handle, regularFile, std::move(canonicalPath));
  } catch (const std::bad_alloc&) {
    close(handle);
    RaiseFailure(kOutOfMemory, site);
  }
  NoteRecord(channel, output);
}

void FileChannels::OpenForOutput(std::string_view name, int16_t channel, int16_t recordLength,
                                 const CallSite& site) {
  if (name.empty()) RaiseFailure(kBadFileNameOrNumber, site);
  NameParts parsed = ParseName(name, false, site);
  CheckNewChannel(channel, recordLength, site);
  OpenPathForOutput(LocateName(parsed, site).CanonicalPath(), channel, site);
}

void FileChannels::OpenForOutput(const ResolvedName& resolved, int16_t channel,
                                 int16_t recordLength, const CallSite& site) {
  CheckNewChannel(channel, recordLength, site);
  OpenPathForOutput(resolved.CanonicalPath(), channel, site);
}

void FileChannels::OpenForAppend(const ResolvedName& resolved, int16_t channel,
                                 const CallSite& site) {
  CheckNewChannel(channel, kDefaultRecordLength, site);
  OpenPathForOutput(resolved.CanonicalPath(), channel, site);
  if (FileChannel* opened = Find(channel); opened != nullptr && opened->IsRegularFile())
    opened->KeepContent(site);
}

void FileChannels::OpenPathForOutput(std::string path, int16_t channel, const CallSite& site) {
  if (IsOpen(path)) RaiseFailure(kFileAlreadyOpen, site);
  int handle = OpenCatalogFile(path, site);
  RefuseUnlessAcceptable(handle, IsWritableKind, site);
  // The open alone was not to wait; a device such as a terminal is then written as usual.
  fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) & ~O_NONBLOCK);
  // The lock keeps a second run in the same directory from writing into the same file. A
  // host that cannot lock this file at all is no conflict; only a lock held elsewhere is.
  // Devices are shared by nature and are never locked.
  struct stat status;
  const bool regularFile = fstat(handle, &status) == 0 && S_ISREG(status.st_mode);
  if (regularFile && flock(handle, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    close(handle);
    RaiseHostError(EWOULDBLOCK, kPermissionDenied, site);
  }
  AddChannel(channel, true, handle, std::move(path), site);
}

void FileChannels::OpenForInput(std::string_view name, int16_t channel, int16_t recordLength,
                                const CallSite& site) {
  if (name.empty()) RaiseFailure(kBadFileNameOrNumber, site);
  // The walk opens a listing of the current directory for every folder: its directory is
  // known without taking the current directory apart.
  const std::string* currentDirectory = DirectoryOfEntry(name, site);
  const bool inCurrentDirectory = currentDirectory != nullptr;
  NameParts parsed;
  if (!inCurrentDirectory) parsed = ParseName(name, false, site);
  CheckNewChannel(channel, recordLength, site);
  if (!listings_.Empty()) {
    const bool opened =
        inCurrentDirectory
            ? OpenMemoryListing(*currentDirectory, name, channel, site)
            : OpenMemoryListing(DirectoryOf(parsed, site), parsed.last, channel, site);
    if (opened) return;
  }
  if (inCurrentDirectory) parsed = ParseName(name, false, site);
  ResolvedName resolved = LocateName(parsed, site);
  if (!resolved.exists) RaiseFailure(kFileNotFound, site);
  std::string path = resolved.CanonicalPath();
  // The files read are the listings, the program's own scratch files: a link at the name is
  // never followed, and a pipe, device or folder is never read or waited on, since neither
  // can be a listing that the interpreter wrote. O_NONBLOCK keeps the open of a pipe from
  // waiting; it changes nothing for a regular file.
  int handle = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (handle < 0) {
    const int error = errno;
    if (error == ENOENT) RaiseFailure(kFileNotFound, site);
    RaiseRefusedOpen(path, error, false, IsRegularKind, kFileNotFound, site);
  }
  RefuseUnlessAcceptable(handle, IsRegularKind, site);
  AddChannel(channel, false, handle, std::move(path), site);
}

bool FileChannels::OpenMemoryListing(const std::string& directory, std::string_view name,
                                     int16_t channel, const CallSite& site) {
  std::string storedName;
  std::shared_ptr<MemoryListing> listing = listings_.Find(directory, name, &storedName);
  if (listing == nullptr) return false;
  // Taken back by the interpreter that made it: there is no listing, whatever the disk holds.
  if (listing->Removed()) RaiseFailure(kFileNotFound, site);
  // Every folder of the walk opens a listing and closes it again: the record of the last one
  // closed reads the next.
  if (spareListingRecord_ != nullptr) {
    spareListingRecord_->ReadListing(std::move(listing), directory, storedName);
    open_[channel] = std::move(spareListingRecord_);
    NoteRecord(channel);
    return true;
  }
  try {
    open_[channel] =
        std::make_unique<FileChannel>(std::move(listing), JoinPath(directory, storedName));
  } catch (const std::bad_alloc&) {
    RaiseFailure(kOutOfMemory, site);
  }
  NoteRecord(channel);
  return true;
}

PrintTarget& FileChannels::SelectPrintChannel(int16_t channel, const CallSite& site) {
  FileChannel* record = IsChannelNumber(channel) ? Find(channel) : nullptr;
  if (record == nullptr) RaiseFailure(kBadFileNameOrNumber, site);
  if (record->ChannelMode() != FileChannel::Mode::kOutput) RaiseFailure(kBadFileMode, site);
  return *record;
}

Text FileChannels::ReadLine(int16_t channel, const CallSite& site) {
  Text line;
  ReadLine(channel, line, site);
  return line;
}

FileChannel& FileChannels::InputRecord(int16_t channel, const CallSite& site) {
  FileChannel* record = IsChannelNumber(channel) ? Find(channel) : nullptr;
  if (record == nullptr) RaiseFailure(kBadFileNameOrNumber, site);
  if (record->ChannelMode() != FileChannel::Mode::kInput) RaiseFailure(kBadFileMode, site);
  return *record;
}

void FileChannels::ReadLine(int16_t channel, Text& line, const CallSite& site) {
  InputRecord(channel, site).ReadLine(line, site);
}

bool FileChannels::ReadLineIfAny(int16_t channel, Text& line, const CallSite& site) {
  FileChannel& record = InputRecord(channel, site);
  if (!record.HasText(site)) return false;
  record.ReadLine(line, site);
  return true;
}

int16_t FileChannels::AtEndOfFile(int16_t channel, const CallSite& site) {
  return InputRecord(channel, site).HasText(site) ? 0 : -1;
}

void FileChannels::CloseChannel(int16_t channel, const CallSite& site) {
  if (!IsChannelNumber(channel) || Find(channel) == nullptr) return;
  // The record leaves the collection before the close, so that a failing close has
  // abandoned the channel by the time its failure ends the run.
  std::unique_ptr<FileChannel> record = std::move(open_[channel]);
  ForgetRecord(channel);
  while (recordsEnd_ > 0 && open_[recordsEnd_ - 1] == nullptr)
    --recordsEnd_;
  record->Close(site);
  if (record->ReadsMemory()) spareListingRecord_ = std::move(record);
}

void FileChannels::CloseAllFiles(const CallSite& site) {
  for (int16_t channel = kLowestChannel; channel <= kHighestChannel; ++channel)
    CloseChannel(channel, site);
}

bool IsOpenForOutput(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;
  const std::vector<std::pair<dev_t, ino_t>>& files = OutputFiles();
  return std::find(files.begin(), files.end(), std::pair{status.st_dev, status.st_ino}) !=
         files.end();
}

void FileChannels::SyncInBackground(int16_t channel, const CallSite& site) {
  if (FileChannel* record = IsChannelNumber(channel) ? Find(channel) : nullptr) {
    record->SyncInBackground(site);
  }
}

bool FileChannels::IsOpen(std::string_view canonicalPath, bool mayBeOnDisk) const {
  struct stat status;
  const bool exists = mayBeOnDisk && stat(std::string(canonicalPath).c_str(), &status) == 0;
  for (size_t channel = 0; channel < recordsEnd_; ++channel) {
    const std::unique_ptr<FileChannel>& record = open_[channel];
    if (record == nullptr || record->Abandoned()) continue;
    if (EqualIgnoringCase(record->CanonicalPath(), canonicalPath)) return true;
    if (exists && record->Identity() == std::pair{status.st_dev, status.st_ino}) return true;
  }
  return false;
}

}  // namespace qx
