#include "qxcmd/short_name.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "qxcmd/short_name_parts.h"

namespace qx {
namespace {

using namespace short_name_parts;

// The number of an entry whose short name is not settled yet.
constexpr uint32_t kUnassigned = UINT32_MAX;

// The names whose generated short names with numbers of one count of digits are the same: the
// base cut as such numbers cut it, the extension, the count of digits.
struct Family {
  uint64_t base = 0;
  uint64_t rest = 0;  // the extension's bytes and the count of digits

  bool operator==(const Family& other) const = default;
};

Family FamilyOf(const GeneratedParts& parts, unsigned digits) {
  const size_t kept = std::min<size_t>(parts.baseLength, digits < 7 ? 7 - digits : 0);
  return {FirstBytes(parts.base, kept), parts.extension | uint64_t{digits} << 32};
}

// A hash of two words.
uint64_t HashOf(uint64_t first, uint64_t second) {
  uint64_t hash = first * 0x9e3779b97f4a7c15ull;
  hash = (hash ^ (hash >> 29) ^ second) * 0xbf58476d1ce4e5b9ull;
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdull;
  return hash ^ (hash >> 33);
}

uint64_t HashOf(const ShortName& name) {
  // A name is hashed for every number tried, so it is taken as two words and not byte by byte;
  // the bytes past its end are zeros.
  static_assert(sizeof name.text == 2 * sizeof(uint64_t), "a short name is two words");
  uint64_t words[2];
  std::memcpy(words, name.text, sizeof words);
  return HashOf(words[0] ^ name.length, words[1]);
}

uint64_t HashOf(const Family& family) {
  return HashOf(family.base, family.rest);
}

// Slots that each thread keeps from one directory to the next, so that a walk through many
// small directories does not allocate their tables anew: a few sets, none of more slots than a
// directory of some ten thousand entries needs, a few hundred kilobytes at most.
constexpr size_t kMostSpareSlots = size_t{1} << 14;
constexpr size_t kMostSpareSets = 4;
thread_local std::vector<std::vector<uint32_t>> spareSlots;

// A spare set of slots, or an empty one.
std::vector<uint32_t> SpareSlots() {
  if (spareSlots.empty()) return {};
  std::vector<uint32_t> slots = std::move(spareSlots.back());
  spareSlots.pop_back();
  return slots;
}

// Keeps `slots` for another table, unless enough are kept or they are many.
void KeepSlots(std::vector<uint32_t>&& slots) {
  if (slots.capacity() <= kMostSpareSlots && spareSlots.size() < kMostSpareSets)
    spareSlots.push_back(std::move(slots));
}

// An open-addressing set of entry positions, each standing for a key that is computed from the
// entry itself: four bytes a slot, however long the keys, which keeps a directory of many
// entries small.
class PositionTable {
 public:
  static constexpr uint32_t kEmpty = UINT32_MAX;

  explicit PositionTable(size_t capacity) : slots_(SpareSlots()) {
    slots_.assign(std::max<size_t>(capacity, 8), kEmpty);
  }

  ~PositionTable() { KeepSlots(std::move(slots_)); }

  PositionTable(const PositionTable&) = delete;
  PositionTable& operator=(const PositionTable&) = delete;

  // Exchanges the slots of the two tables.
  void Swap(PositionTable& other) { slots_.swap(other.slots_); }

  // The slot that holds the position whose key `same` accepts, or else the empty slot where
  // such a position goes; `hash` is the key's.
  template <class Same>
  uint32_t& Slot(uint64_t hash, Same same) {
    size_t index = static_cast<size_t>(((hash >> 32) * slots_.size()) >> 32);
    while (slots_[index] != kEmpty && !same(slots_[index])) {
      index = index + 1 == slots_.size() ? 0 : index + 1;
    }
    return slots_[index];
  }

  size_t Capacity() const { return slots_.size(); }

  // Empties every slot.
  void Clear() { std::fill(slots_.begin(), slots_.end(), kEmpty); }

  // The positions held, in no particular order.
  template <class Visit>
  void ForEach(Visit visit) const {
    for (uint32_t position : slots_) {
      if (position != kEmpty) visit(position);
    }
  }

 private:
  std::vector<uint32_t> slots_;
};

// For each family of names, the position of the last of them that got a number of the family.
// That number was the smallest free one of the family then, and every number below it is still
// taken, so the search of the next name of the family goes on from there instead of from the
// family's first number again: a directory of many similar names stays linear. The family and
// not the name's base decides, since names whose bases differ after five characters, say, share
// all the numbers from 10 on.
class FamilyHints {
 public:
  FamilyHints(const SortedNames& names, const std::vector<uint32_t>& numbers)
      : names_(names), numbers_(numbers) {}

  // The slot of `family`, whose numbers have `digits` digits: the position of its last
  // numbered name, or kEmpty; to be filled through Set.
  uint32_t& Slot(const Family& family, unsigned digits) {
    // Kept at most half full, so that a look-up ends soon.
    if (used_ * 2 >= table_.Capacity()) Grow();
    // Names in byte order mostly ask for the family the name before asked for with as many
    // digits: its slot is kept, and found again without a look-up.
    Recent& recent = recent_[digits];
    if (recent.slot != nullptr && recent.family == family) return *recent.slot;
    uint32_t& slot = table_.Slot(HashOf(family),
                                 [&](uint32_t position) { return FamilyAt(position) == family; });
    recent = {family, &slot};
    return slot;
  }

  // Forgets every family.
  void Clear() {
    table_.Clear();
    used_ = 0;
    last_ = {};
    recent_ = {};
  }

  // Puts `position`, of `family`, into a slot that Slot gave for it.
  void Set(uint32_t& slot, uint32_t position, const Family& family) {
    if (slot == PositionTable::kEmpty) {
      ++used_;
      // The slot that was empty may be kept for another family that found it empty too.
      for (Recent& recent : recent_) {
        if (recent.slot == &slot) recent.slot = nullptr;
      }
    }
    slot = position;
    Last& last = last_[DigitsOf(numbers_[position])];
    last.position = position;
    last.family = family;
  }

 private:
  // The family looked up last with numbers of one count of digits, and its slot.
  struct Recent {
    Family family;
    uint32_t* slot = nullptr;
  };

  // The position numbered last with numbers of one count of digits, and its family.
  struct Last {
    uint32_t position = PositionTable::kEmpty;
    Family family;
  };

  Family FamilyAt(uint32_t position) const {
    // The names of a family mostly follow one another in byte order, so the slot a name looks
    // up is most often the one that the last name numbered with as many digits set: its family
    // is kept, not made again.
    const unsigned digits = DigitsOf(numbers_[position]);
    const Last& last = last_[digits];
    return last.position == position ? last.family
                                     : FamilyOf(SplitForGeneration(names_(position)), digits);
  }

  void Grow() {
    PositionTable larger(table_.Capacity() * 2);
    table_.ForEach([&](uint32_t position) {
      larger.Slot(HashOf(FamilyAt(position)), [](uint32_t) { return false; }) = position;
    });
    table_.Swap(larger);
    recent_ = {};
  }

  const SortedNames& names_;
  const std::vector<uint32_t>& numbers_;
  PositionTable table_{16};
  size_t used_ = 0;
  std::array<Last, 11> last_;      // by the count of digits, 1 to 10
  std::array<Recent, 11> recent_;  // by the count of digits, 1 to 10
};

// The numbering of the short names of one directory's entries, as AssignShortNameNumbers
// gives it.
class ShortNameNumbering {
 public:
  ShortNameNumbering(size_t count, const SortedNames& names, std::vector<uint32_t>&& room,
                     std::vector<ShortName>* shortNames)
      : names_(names),
        shortNames_(shortNames),
        numbers_(std::move(room)),
        taken_(count + count / 2 + 1),  // every entry may go in; kept at most two thirds full
        hints_(names, numbers_) {
    numbers_.assign(count, kUnassigned);
    if (shortNames_ != nullptr) shortNames_->assign(count, ShortName{});
  }

  // Numbers every entry.
  std::vector<uint32_t> Run() {
    // Own short names are settled before any generated one, so that a name that is already
    // short keeps it whatever longer names sort before it. A generated name can meet only an
    // own short name that holds a "~", as every generated one does: until one is met, each
    // other name is numbered as it is met, in the same pass over the names, and when one is
    // met they are all numbered again once the own short names are settled.
    const size_t count = numbers_.size();
    for (size_t position = 0; position < count; ++position) {
      const std::string_view name = names_(position);
      if (!SettleOwn(position, name) && !ownHoldsTilde_) Generate(position, name);
    }
    if (!ownHoldsTilde_) return std::move(numbers_);
    hints_.Clear();
    for (uint32_t& number : numbers_) {
      if (number != kOwnShortName) number = kUnassigned;
    }
    for (size_t position = 0; position < count; ++position) {
      if (numbers_[position] == kUnassigned) Generate(position, names_(position));
    }
    return std::move(numbers_);
  }

 private:
  // Whether the entry at a position of the table of taken names holds `shortName`, numbered
  // `number`. A generated name ends its base with "~N", and its base holds no ".": two
  // generated names are the same only under the same number, which tells most entries of a
  // slot apart without their short names. The others are compared by their short names, as
  // kept or made again.
  auto Holds(const ShortName& shortName, uint32_t number) const {
    return [this, &shortName, number](uint32_t position) {
      const uint32_t held = numbers_[position];
      if (number != kOwnShortName && held != kOwnShortName && held != number) return false;
      if (shortNames_ != nullptr) return (*shortNames_)[position] == shortName;
      return ShortNameFor(names_(position), held) == shortName;
    };
  }

  // Gives entry `position` its own short name, unless the name is none or an entry before it
  // has taken it; tells whether it did.
  bool SettleOwn(size_t position, std::string_view name) {
    std::optional<ShortName> own = OwnShortNameOf(name);
    if (!own) return false;
    uint32_t& slot = taken_.Slot(HashOf(*own), Holds(*own, kOwnShortName));
    if (slot != PositionTable::kEmpty) return false;
    slot = static_cast<uint32_t>(position);
    numbers_[position] = kOwnShortName;
    if (shortNames_ != nullptr) (*shortNames_)[position] = *own;
    ownHoldsTilde_ = ownHoldsTilde_ || own->View().find('~') != std::string_view::npos;
    return true;
  }

  // Takes BASE~N.EXT of `parts` under `number` for entry `position`, unless an entry has taken
  // it already; tells whether it did.
  [[gnu::noinline]] bool Take(size_t position, const GeneratedParts& parts, uint32_t number) {
    const ShortName candidate = Numbered(parts, number);
    uint32_t& slot = taken_.Slot(HashOf(candidate), Holds(candidate, number));
    if (slot != PositionTable::kEmpty) return false;
    slot = static_cast<uint32_t>(position);
    if (shortNames_ != nullptr) (*shortNames_)[position] = candidate;
    return true;
  }

  // Gives entry `position`, called `name`, BASE~N.EXT with the smallest free N.
  void Generate(size_t position, std::string_view name) {
    const GeneratedParts parts = SplitForGeneration(name);
    // The numbers of one digit first, then of two, and so on.
    for (uint64_t first = 1, digits = 1;; first *= 10, ++digits) {
      const uint64_t last = std::min<uint64_t>(first * 10 - 1, kUnassigned - 1);
      const Family family = FamilyOf(parts, static_cast<unsigned>(digits));
      uint32_t& hint = hints_.Slot(family, static_cast<unsigned>(digits));
      uint64_t number = hint == PositionTable::kEmpty ? first : numbers_[hint] + uint64_t{1};
      for (; number <= last; ++number) {
        const auto numbered = static_cast<uint32_t>(number);
        // Each name of a family gets a number past that of the family's last, and two
        // generated names are the same only in one family under one number: when no own short
        // name holds a "~", the first number tried is free, and no generated name goes into
        // the table.
        if (ownHoldsTilde_) {
          if (!Take(position, parts, numbered)) continue;
        } else if (shortNames_ != nullptr) {
          Number((*shortNames_)[position], parts, numbered);
        }
        numbers_[position] = numbered;
        hints_.Set(hint, static_cast<uint32_t>(position), family);
        return;
      }
    }
  }

  const SortedNames& names_;
  std::vector<ShortName>* shortNames_;
  std::vector<uint32_t> numbers_;
  PositionTable taken_;
  FamilyHints hints_;
  bool ownHoldsTilde_ = false;  // set once an own short name holding "~" is settled
};

}  // namespace

std::vector<uint32_t> AssignShortNameNumbers(size_t count, const SortedNames& names,
                                             std::vector<ShortName>* shortNames) {
  std::vector<uint32_t> numbers;
  AssignShortNameNumbers(count, names, numbers, shortNames);
  return numbers;
}

void AssignShortNameNumbers(size_t count, const SortedNames& names, std::vector<uint32_t>& numbers,
                            std::vector<ShortName>* shortNames) {
  if (count == 1) {
    // A lone entry meets no other name: it keeps its own short name, or takes the first number
    // of its own, without the tables that keep many names apart. A walk meets many folders
    // of one entry.
    const std::string_view name = names(0);
    const std::optional<ShortName> own = OwnShortNameOf(name);
    numbers.assign(1, own ? kOwnShortName : 1);
    if (shortNames != nullptr)
      shortNames->assign(1, own ? *own : Numbered(SplitForGeneration(name), 1));
    return;
  }
  numbers = ShortNameNumbering(count, names, std::move(numbers), shortNames).Run();
}

std::vector<std::string> AssignShortNames(const std::vector<std::string>& names) {
  std::vector<size_t> order(names.size());
  std::iota(order.begin(), order.end(), 0);
  // std::string compares as unsigned bytes, which is the byte order of the names.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });
  SortedNames sorted = [&](size_t position) -> std::string_view { return names[order[position]]; };
  std::vector<uint32_t> numbers = AssignShortNameNumbers(names.size(), sorted);
  std::vector<std::string> shortNames(names.size());
  for (size_t position = 0; position < order.size(); ++position) {
    shortNames[order[position]] =
        ShownShortName(ShortNameFor(names[order[position]], numbers[position]));
  }
  return shortNames;
}

}  // namespace qx
