#include "qxfind/entry_format.h"

namespace qx {

void AppendHitLine(std::string& out, const CatalogEntry& entry) {
  out.append(entry.title);
  out += ", disk ";
  out.append(entry.diskNumber);
  if (entry.labeled) {
    out += ", label ";
    out.append(entry.label);
  } else {
    out += ", no label";
  }
  out += ": ";
  if (entry.listing.realPath.empty()) {
    AppendShortPath(out, entry);
  } else {
    out.append(entry.listing.realPath);
  }
  out += "  ";
  out.append(entry.listing.size);
  if (!entry.listing.date.empty()) {
    out += "  ";
    out.append(entry.listing.date);
    out += ' ';
    out.append(entry.listing.time);
  }
  if (!entry.comment.empty()) {
    out += "  Comment: ";
    out.append(entry.comment);
  }
  if (!entry.reason.empty()) {
    out += "  could not be read: ";
    out.append(entry.reason);
  }
  out += '\n';
}

void AppendTsvField(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
}

void AppendTsvRow(std::string& out, std::string_view catalogFile, const CatalogEntry& entry) {
  std::string shortPath;
  AppendShortPath(shortPath, entry);
  const std::string_view fields[] = {
      catalogFile,        entry.title,        entry.diskNumber,       entry.label,
      entry.diskComment,  shortPath,          entry.listing.realPath, entry.listing.size,
      entry.listing.date, entry.listing.time, entry.comment,          entry.reason,
  };
  bool first = true;
  for (std::string_view field : fields) {
    if (!first) out += '\t';
    first = false;
    AppendTsvField(out, field);
  }
  out += '\n';
}

}  // namespace qx
