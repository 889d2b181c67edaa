/*
 * Writes catalog entries as lines for a person, as tab-separated rows, or as records of typed
 * fields. Lines for a terminal and tab-separated fields share one scanner, ForEachCharacter, which
 * splits a text into plain runs and control characters; its two callbacks decide how each is
 * written. Lines for a file skip the scanner and keep the bytes. EntryRecord escapes nothing and
 * hands on views with a kind for each.
 */
#include "qxfind/entry_format.h"

#include "qxfind/entry_filter.h"

namespace qx {
namespace {

// UTF-8 continuation bytes have 10 as their top two bits.
bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the UTF-8 character that starts at text[i]; 1 for a byte that starts none.
size_t CharacterLength(std::string_view text, size_t i) {
  unsigned char lead = static_cast<unsigned char>(text[i]);
  // 0xC0, 0xC1 and 0xF5 to 0xFF start no valid UTF-8 character, so they count as single bytes.
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 1;
  // A character cut off by the end of the text counts byte by byte, which also keeps the loop
  // below inside the text.
  if (i + length > text.size()) return 1;
  for (size_t k = 1; k < length; ++k) {
    if (!IsContinuation(static_cast<unsigned char>(text[i + k]))) return 1;
  }
  return length;
}

// Whether the character of `length` bytes at text[i] is a control: C0, DEL, C1 in UTF-8, or
// a lone byte of the C1 range.
bool IsControl(std::string_view text, size_t i, size_t length) {
  unsigned char lead = static_cast<unsigned char>(text[i]);
  if (length == 1) return lead < 0x20 || lead == 0x7F || (lead >= 0x80 && lead <= 0x9F);
  // U+0080 to U+009F are C2 80 to C2 9F, while C2 A0, the no-break space, is no control. No lower
  // bound is needed, as CharacterLength has already checked the continuation byte.
  return length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

// Calls show for each character of text that is not a control and control for each one that
// is, with its bytes.
template <typename Show, typename Control>
void ForEachCharacter(std::string_view text, Show show, Control control) {
  // "a\tb" gives show("a"), control("\t"), show("b"). Controls side by side give show an empty run
  // between them, so show must accept one.
  size_t plain = 0;  // where the run of characters not yet shown starts
  for (size_t i = 0; i < text.size();) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    // Printable ASCII needs no decoding and simply extends the run.
    if (byte >= 0x20 && byte < 0x7F) {
      ++i;
      continue;
    }
    size_t length = CharacterLength(text, i);
    if (IsControl(text, i, length)) {
      show(text.substr(plain, i - plain));
      control(text.substr(i, length));
      plain = i + length;
    }
    i += length;
  }
  show(text.substr(plain));
}

}  // namespace

void AppendShown(std::string& out, std::string_view text) {
  // One "?" stands for a whole control character, so the two bytes C2 9B give one mark, not two.
  ForEachCharacter(
      text, [&](std::string_view run) { out.append(run); }, [&](std::string_view) { out += '?'; });
}

void AppendHitLine(std::string& out, const CatalogEntry& entry, HitLineFor target) {
  auto put = [&](std::string_view text) {
    if (target == HitLineFor::kTerminal) {
      AppendShown(out, text);
    } else {
      out.append(text);
    }
  };
  put(entry.title);
  out += ", disk ";
  put(entry.diskNumber);
  if (entry.labeled) {
    out += ", label ";
    put(entry.label);
  } else {
    out += ", no label";
  }
  out += ": ";
  // Without a real path, the short path is built in a string of its own first, so that it too
  // passes through put.
  if (entry.listing.realPath.empty()) {
    std::string shortPath;
    AppendShortPath(shortPath, entry);
    put(shortPath);
  } else {
    put(entry.listing.realPath);
  }
  out += "  ";
  put(entry.listing.size);
  // The time is written only along with a date.
  if (!entry.listing.date.empty()) {
    out += "  ";
    put(entry.listing.date);
    out += ' ';
    put(entry.listing.time);
  }
  if (!entry.comment.empty()) {
    out += "  Comment: ";
    put(entry.comment);
  }
  if (!entry.reason.empty()) {
    out += "  could not be read: ";
    out.append(entry.reason);
  }
  out += '\n';
}

void AppendTsvField(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto show = [&](std::string_view run) {
    // A backslash is printable, so it arrives within a run and is doubled here: \DOS becomes
    // \\DOS. Without that, a name holding a backslash and a "t" would read like an escaped tab.
    for (size_t at = run.find('\\'); at != std::string_view::npos; at = run.find('\\')) {
      out.append(run.substr(0, at));
      out += "\\\\";
      run.remove_prefix(at + 1);
    }
    out.append(run);
  };
  auto control = [&](std::string_view bytes) {
    for (char c : bytes) {
      unsigned char byte = static_cast<unsigned char>(c);
      // Switches on the char but takes the digits from the unsigned byte, so that the shift gives
      // an index of 0 to 15 even for bytes from 0x80 up: 0x9b gives "9" and "b".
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
        default:
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
      }
    }
  };
  ForEachCharacter(text, show, control);
}

// Tabs go between fields only, and an empty field still keeps its place, so the columns stay
// aligned.
void AppendTsvFields(std::string& out, std::span<const std::string_view> fields) {
  bool first = true;
  for (std::string_view field : fields) {
    if (!first) out += '\t';
    first = false;
    AppendTsvField(out, field);
  }
  out += '\n';
}

void AppendTsvRow(std::string& out, std::string_view catalogFile, const CatalogEntry& entry) {
  std::string shortPath;
  AppendShortPath(shortPath, entry);
  // The order must match the columns of kTsvHeader.
  const std::string_view fields[] = {
      catalogFile,        entry.title,        entry.diskNumber,       entry.label,
      entry.diskComment,  shortPath,          entry.listing.realPath, entry.listing.size,
      entry.listing.date, entry.listing.time, entry.comment,          entry.reason,
  };
  AppendTsvFields(out, fields);
}

std::array<RecordField, kEntryRecordFields> EntryRecord(std::string_view catalogFile,
                                                        const CatalogEntry& entry,
                                                        std::string& shortName) {
  using Kind = RecordField::Kind;
  // For fields where empty means that the catalog holds nothing.
  auto text = [](std::string_view name, std::string_view value) {
    return RecordField{name, value, value.empty() ? Kind::kNone : Kind::kText};
  };
  // AppendShortName adds to the string, and callers reuse one string for entry after entry, so the
  // previous name must go first.
  shortName.clear();
  AppendShortName(shortName, entry);
  // Size and marker view the same text, and exactly one of them is given: "2048" is a size with no
  // marker, "<LNK>" a marker with no size. Digits too large for 64 bits also count as a marker.
  const bool sized = EntrySize(entry).has_value();
  return {{
      {"catalog", catalogFile, Kind::kText},
      {"title", entry.title, Kind::kText},
      {"disk", entry.diskNumber, Kind::kNumber},
      {"label", entry.label, entry.labeled ? Kind::kText : Kind::kNone},
      text("disk_comment", entry.diskComment),
      {"folder", entry.directory, Kind::kText},
      {"short_name", shortName, Kind::kText},
      text("real_path", entry.listing.realPath),
      {"size", entry.listing.size, sized ? Kind::kNumber : Kind::kNone},
      {"marker", entry.listing.size, sized ? Kind::kNone : Kind::kText},
      text("date", entry.listing.date),
      text("time", entry.listing.time),
      text("comment", entry.comment),
      text("unread", entry.reason),
  }};
}

}  // namespace qx
