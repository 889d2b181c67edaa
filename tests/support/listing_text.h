// Listing text as tests compare it: the parts of a directory listing that change while the
// tests run beside other work are blanked out.
#pragma once

#include <regex>
#include <string>

namespace qx::test {

// The text with the bytes free of every summary line blanked out: the free space of the disk
// the tests run on changes between one listing and the next.
inline std::string WithoutBytesFree(const std::string& text) {
  static const std::regex summary("file\\(s\\) +[0-9]+ bytes free");
  return std::regex_replace(text, summary, "file(s) ? bytes free");
}

}  // namespace qx::test
