#include "catalog/catalog_lines.h"

#include "base/display_width.h"
#include "base/text.h"
#include "console/print_statement.h"

namespace qx {

namespace {
PrintTarget& Catalog(FileChannels& files, const CallSite& site) {
  return files.SelectPrintChannel(FileChannels::kCatalogChannel, site);
}
}  // namespace

void WriteEmptyLine(FileChannels& files, const CallSite& site) {
  PrintStatement(Catalog(files, site), site).End();
}

void WriteRuleLine(FileChannels& files, const CallSite& site) {
  PrintLine(Catalog(files, site),
            RepeatCharacter(static_cast<int>(kRuleLength), kRuleCharacter, site), site);
}

void WriteCentredLine(FileChannels& files, std::string_view text, const CallSite& site) {
  PrintCentred(Catalog(files, site), text, site);
}

void WriteEntryLine(FileChannels& files, std::string_view pathPart, std::string_view listingLine,
                    const CallSite& site) {
  // The line goes out as one span, made in a buffer that every entry line of the run reuses,
  // with the file's line end, CR LF. The entries of a folder share their path part, so the
  // part and what follows it up to the listing line are made again only for another part.
  thread_local Text line;
  thread_local size_t pathSize = std::string_view::npos;
  thread_local size_t prefixSize = 0;
  if (pathPart.size() != pathSize || line.compare(0, pathSize, pathPart) != 0) {
    line.assign(pathPart);
    // The channel counts bytes, and the entry column counts characters: the blanks up to it
    // are counted here rather than by a tab. The channel's column counts modulo 256, so a tab
    // after a path part of 256 characters or more would stay on its line whenever the count
    // has come round below the entry column. A path part that reaches the column therefore
    // ends its line itself, as the tab does for a shorter one, and the listing line follows on
    // the next from the entry column.
    const size_t width = DisplayWidth(pathPart);
    if (width > kEntryListingStart) {
      line.append("\r\n");
      line.append(kEntryListingStart, ' ');
    } else {
      line.append(kEntryListingStart - width, ' ');
    }
    pathSize = pathPart.size();
    prefixSize = line.size();
  }
  line.resize(prefixSize);
  line.append(listingLine);
  line.append("\r\n");
  // A file applies no fit rule: the span goes straight to the channel, as a string item would.
  Catalog(files, site).WriteBytes(line, site);
}

namespace {

// Writes prefix and text so that they end at kCommentEndColumn.
void WriteRightAligned(FileChannels& files, std::string_view prefix, std::string_view comment,
                       const CallSite& site) {
  Text text = Concatenate(prefix, comment, site);
  // The text ends at its column; a text too long for that starts at column 1.
  int column = kCommentEndColumn + 1 - static_cast<int>(DisplayWidth(text));
  PrintStatement(Catalog(files, site), site)
      .Tab(static_cast<int16_t>(column < 0 ? 0 : column))
      .Str(text)
      .End();
}

}  // namespace

void WriteCommentLine(FileChannels& files, std::string_view comment, const CallSite& site) {
  WriteRightAligned(files, kCommentPrefix, comment, site);
}

void WriteReasonLine(FileChannels& files, std::string_view reason, const CallSite& site) {
  WriteRightAligned(files, kReasonPrefix, reason, site);
}

}  // namespace qx
