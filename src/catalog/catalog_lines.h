// The kinds of line the catalog is made of, each one print statement on the catalog channel
// (an entry's goes to it as one span with its line end), laid out as catalog_layout.h says.
#pragma once

#include <string_view>

#include "catalog/catalog_layout.h"
#include "platform/file_channels.h"

namespace qx {

// Writes a line with nothing before its line end.
void WriteEmptyLine(FileChannels& files, const CallSite& site = CallSite::current());

// Writes the rule.
void WriteRuleLine(FileChannels& files, const CallSite& site = CallSite::current());

// Writes text at its centring column.
void WriteCentredLine(FileChannels& files, std::string_view text,
                      const CallSite& site = CallSite::current());

// Writes a file's entry: the path part, then its listing line from column 40 (on a line of
// its own when the path part reaches column 40).
void WriteEntryLine(FileChannels& files, std::string_view pathPart, std::string_view listingLine,
                    const CallSite& site = CallSite::current());

// Writes kCommentPrefix and the comment so that it ends at kCommentEndColumn.
void WriteCommentLine(FileChannels& files, std::string_view comment,
                      const CallSite& site = CallSite::current());

// Writes kReasonPrefix and the reason so that it ends at kCommentEndColumn.
void WriteReasonLine(FileChannels& files, std::string_view reason,
                     const CallSite& site = CallSite::current());

}  // namespace qx
