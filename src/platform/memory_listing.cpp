#include "platform/memory_listing.h"

#include <algorithm>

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

}  // namespace

void MemoryListing::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  if (pieces_.empty() || pieces_.back().lines) {
    // A listing is its heading, its entry lines, and rarely more: room for both at once, and
    // for a heading's lines without growing again and again.
    if (pieces_.empty()) pieces_.reserve(2);
    pieces_.emplace_back();
    pieces_.back().bytes.reserve(std::max(bytes.size(), kHeadingBytes));
  }
  pieces_.back().bytes.append(bytes);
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
    std::string().swap(made_);
  }
  return {};
}

std::shared_ptr<MemoryListing> MemoryListings::Create(const std::string& directory,
                                                      std::string_view name) {
  auto listing = std::make_shared<MemoryListing>();
  directories_[directory].insert_or_assign(UpperCase(name), File{std::string(name), listing});
  return listing;
}

std::shared_ptr<MemoryListing> MemoryListings::Find(const std::string& directory,
                                                    std::string_view name,
                                                    std::string* storedName) const {
  auto found = directories_.find(directory);
  if (found == directories_.end()) return nullptr;
  // At most one file has the name in any case, so the exact name finds that one too.
  auto match = found->second.find(UpperCase(name));
  if (match == found->second.end()) return nullptr;
  if (storedName != nullptr) *storedName = match->second.name;
  return match->second.listing;
}

std::vector<std::pair<std::string, const MemoryListing*>> MemoryListings::FilesIn(
    const std::string& directory) const {
  std::vector<std::pair<std::string, const MemoryListing*>> files;
  if (auto found = directories_.find(directory); found != directories_.end()) {
    files.reserve(found->second.size());
    for (const auto& file : found->second)
      files.emplace_back(file.second.name, file.second.listing.get());
  }
  // The names are unique, so their order alone decides.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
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

void MemoryListings::Remove(const std::string& directory, const std::string& name) {
  auto found = directories_.find(directory);
  if (found == directories_.end()) return;
  auto file = found->second.find(UpperCase(name));
  if (file == found->second.end() || file->second.name != name) return;
  found->second.erase(file);
  if (found->second.empty()) directories_.erase(found);
}

}  // namespace qx
