// The ways of writing a name's ASCII letters in either case, looked up in a folder on a few
// threads at once: in a crowded folder each look-up of a missing name reads the folder's index,
// and a name of ten letters has a thousand ways.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// The first way of writing `name` whose entry is in the folder open on `dirFd`, in byte order
// (capitals before small letters, the first letter weighing most); `letters` are the positions
// of the name's ASCII letters. Empty when none is there; nothing when a look-up fails
// otherwise than by the name not being there.
std::optional<std::string> FirstCaseVariantIn(int dirFd, std::string_view name,
                                              const std::vector<size_t>& letters);

}  // namespace qx
