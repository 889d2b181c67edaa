#include "terminal/size_notice.h"

#include <algorithm>
#include <sstream>
#include <string>

namespace qx {

namespace {

// Appends the words of sentence to lines, wrapped to width.
void Wrap(const std::string& sentence, size_t width, std::vector<std::string>& lines) {
  std::istringstream words(sentence);
  std::string word;
  std::string line;
  while (words >> word) {
    if (!line.empty() && line.size() + 1 + word.size() <= width) {
      line += ' ' + word;
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    // A word wider than the terminal is cut, so that no line goes past its right edge.
    while (word.size() > width) {
      lines.push_back(word.substr(0, width));
      word.erase(0, width);
    }
    line = word;
  }
  if (!line.empty()) lines.push_back(line);
}

}  // namespace

std::vector<std::string> SizeNotice(int rowCount, int columnCount) {
  const auto size = [](int across, int down) {
    return std::to_string(across) + " columns by " + std::to_string(down) + " rows";
  };
  const std::string sentences[] = {
      "This terminal is " + size(columnCount, rowCount) + ".",
      "Quindle Catalog needs at least " + size(kLeastColumns, kLeastRows) + ".",
      "Please make it larger.",
  };
  std::vector<std::string> lines;
  const size_t width = static_cast<size_t>(std::max(columnCount, 1));
  for (const std::string& sentence : sentences)
    Wrap(sentence, width, lines);
  return lines;
}

}  // namespace qx
