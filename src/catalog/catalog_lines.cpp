#include "catalog/catalog_lines.h"

#include "base/text.h"
#include "console/print_statement.h"

namespace qx {

namespace {
constexpr int kRuleLength = 79;

PrintTarget& Catalog(FileChannels& files, const CallSite& site) {
  return files.SelectPrintChannel(FileChannels::kCatalogChannel, site);
}
}  // namespace

bool BeginsAsCatalog(std::string_view head) {
  if (!head.starts_with("\r\n")) return false;
  head.remove_prefix(2);
  while (head.starts_with(' '))
    head.remove_prefix(1);
  return head.starts_with(kHeadingStart);
}

bool IsRuleLine(std::string_view line) {
  return line.size() == kRuleLength && line.find_first_not_of('-') == std::string_view::npos;
}

void WriteEmptyLine(FileChannels& files, const CallSite& site) {
  PrintStatement(Catalog(files, site), site).End();
}

void WriteRuleLine(FileChannels& files, const CallSite& site) {
  PrintLine(Catalog(files, site), RepeatCharacter(kRuleLength, '-', site), site);
}

void WriteCentredLine(FileChannels& files, std::string_view text, const CallSite& site) {
  PrintCentred(Catalog(files, site), text, site);
}

void WriteEntryLine(FileChannels& files, std::string_view pathPart, std::string_view listingLine,
                    const CallSite& site) {
  PrintStatement(Catalog(files, site), site).Str(pathPart).Tab(kEntryColumn).Str(listingLine).End();
}

void WriteCommentLine(FileChannels& files, std::string_view comment, const CallSite& site) {
  Text text = Concatenate("Comment: ", comment, site);
  // The text ends at column 78; a text too long for that starts at column 1.
  int column = 79 - static_cast<int>(text.size());
  PrintStatement(Catalog(files, site), site)
      .Tab(static_cast<int16_t>(column < 0 ? 0 : column))
      .Str(text)
      .End();
}

}  // namespace qx
