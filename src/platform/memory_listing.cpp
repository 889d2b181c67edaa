#include "platform/memory_listing.h"

#include <algorithm>
#include <cstdint>

#include "base/text.h"
#include "platform/host_path.h"

namespace qx {
namespace {

// Lines are made in batches of about this size: large enough that making them costs little
// per line, small enough that a reader holds little.
constexpr size_t kBatchBytes = 16 * 1024;

// Room for the heading of a listing (its volume, serial and directory lines, and the dot
// lines) in most folders: a listing is made for every folder, and only a few are held at once.
constexpr size_t kHeadingBytes = 384;

// A byte's ASCII upper case, as UpperCase makes it: looked up for every byte of a name found.
unsigned char UpperByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}

}  // namespace

void MemoryListing::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  if (pieces_.empty() || pieces_.back().lines) {
    // A listing is its heading, its entry lines, and rarely more: room for both at once, and
    // for a heading's lines without growing again and again.
    if (pieces_.empty()) pieces_.reserve(2);
    pieces_.emplace_back();
    pieces_.back().bytes.swap(spareBytes_);
    pieces_.back().bytes.reserve(std::max(bytes.size(), kHeadingBytes));
  }
  pieces_.back().bytes.append(bytes);
}

void MemoryListing::Clear() {
  // The listing of the next folder at the same depth replaces this one: its heading goes where
  // this one's was.
  if (!pieces_.empty() && !pieces_.front().lines) {
    spareBytes_.swap(pieces_.front().bytes);
    spareBytes_.clear();
  }
  pieces_.clear();
  removed_ = false;
}

void MemoryListing::AppendEntryLines(EntryLines lines) {
  pieces_.push_back(Piece{{}, std::move(lines)});
}

std::string_view MemoryListingReader::NextSpan() {
  while (piece_ < listing_->pieces_.size()) {
    const MemoryListing::Piece& piece = listing_->pieces_[piece_];
    if (!piece.lines) {
      // Bytes as appended are handed on whole, in one span.
      if (!handedOn_ && !piece.bytes.empty()) {
        handedOn_ = true;
        return piece.bytes;
      }
    } else {
      if (!lines_) lines_ = *piece.lines;
      made_.clear();
      lines_->Produce(made_, kBatchBytes);
      if (!made_.empty()) return made_;
    }
    // This piece is done: on to the next, letting go of the lines made for this one.
    ++piece_;
    handedOn_ = false;
    lines_.reset();
    made_.clear();
  }
  return {};
}

void MemoryListingReader::Release() {
  listing_.reset();
  lines_.reset();
  made_.clear();
}

void MemoryListingReader::Restart(std::shared_ptr<const MemoryListing> listing) {
  Release();
  listing_ = std::move(listing);
  piece_ = 0;
  handedOn_ = false;
}

size_t MemoryListings::CaseBlindHash::operator()(std::string_view name) const {
  // FNV-1a over the upper case bytes: names of listings are short, and one is hashed for every
  // folder.
  uint64_t hash = 14695981039346656037u;
  for (const char c : name)
    hash = (hash ^ UpperByte(c)) * 1099511628211u;
  return static_cast<size_t>(hash);
}

bool MemoryListings::CaseBlindEqual::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperByte(a[i]) != UpperByte(b[i])) return false;
  }
  return true;
}

const MemoryListings::Files* MemoryListings::FolderOf(const std::string& directory) const {
  if (lastFolder_ != nullptr && lastFolder_->first == directory) return &lastFolder_->second;
  auto found = directories_.find(directory);
  if (found == directories_.end()) return nullptr;
  lastFolder_ = &*found;
  return &found->second;
}

MemoryListings::Files& MemoryListings::MadeFolderOf(const std::string& directory) {
  // The folder found last is one of directories_, which this object owns and may change.
  if (lastFolder_ != nullptr && lastFolder_->first == directory) {
    return const_cast<Files&>(lastFolder_->second);
  }
  auto folder = directories_.try_emplace(directory).first;
  lastFolder_ = &*folder;
  return folder->second;
}

std::shared_ptr<MemoryListing> MemoryListings::Create(const std::string& directory,
                                                      std::string_view name) {
  Files& files = MadeFolderOf(directory);
  auto file = files.find(name);
  if (file == files.end()) {
    return files.emplace(std::string(name), std::make_shared<MemoryListing>()).first->second;
  }
  // The file takes the new name's spelling; a listing no reader or writer holds any more is
  // emptied and kept, since every folder of the walk replaces the listing of its depth.
  if (file->first != name) {
    auto node = files.extract(file);
    node.key() = std::string(name);
    file = files.insert(std::move(node)).position;
  }
  std::shared_ptr<MemoryListing>& listing = file->second;
  if (listing.use_count() == 1) {
    listing->Clear();
  } else {
    listing = std::make_shared<MemoryListing>();
  }
  return listing;
}

std::shared_ptr<MemoryListing> MemoryListings::Find(const std::string& directory,
                                                    std::string_view name,
                                                    std::string* storedName) const {
  const Files* files = FolderOf(directory);
  if (files == nullptr) return nullptr;
  // At most one file has the name in any case, so the exact name finds that one too.
  auto match = files->find(name);
  if (match == files->end()) return nullptr;
  if (storedName != nullptr) *storedName = match->first;
  return match->second;
}

std::vector<std::pair<std::string_view, const MemoryListing*>> MemoryListings::FilesIn(
    const std::string& directory, const std::function<bool(std::string_view)>& matches) const {
  std::vector<std::pair<std::string_view, const MemoryListing*>> files;
  if (const Files* found = FolderOf(directory); found != nullptr) {
    files.reserve(found->size());
    for (const auto& [name, listing] : *found) {
      if (matches(name)) files.emplace_back(name, listing.get());
    }
  }
  return files;
}

std::string DirectoryOf(const NameParts& parsed, const CallSite& site) {
  if (parsed.exactDirectories < parsed.directories.size()) {
    return LocateName(parsed, site).directory;
  }
  // Joined as JoinPath joins, into one string: every listing's name passes here.
  std::string directory = "/";
  for (const std::string& part : parsed.directories) {
    if (directory.back() != '/') directory += '/';
    directory += part;
  }
  return directory;
}

size_t MemoryListings::CountIn(const std::string& directory) const {
  const Files* files = FolderOf(directory);
  return files == nullptr ? 0 : files->size();
}

void MemoryListings::RemoveFolder(const std::string& directory) {
  auto found = directories_.find(directory);
  if (found == directories_.end()) return;
  if (lastFolder_ == &*found) lastFolder_ = nullptr;
  directories_.erase(found);
}

void MemoryListings::Remove(const std::string& directory, std::string_view name) {
  auto found = directories_.find(directory);
  if (found == directories_.end()) return;
  auto file = found->second.find(name);
  if (file == found->second.end() || file->first != name) return;
  found->second.erase(file);
  if (found->second.empty()) {
    if (lastFolder_ == &*found) lastFolder_ = nullptr;
    directories_.erase(found);
  }
}

}  // namespace qx
