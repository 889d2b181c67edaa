#include "qxcmd/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/display_width.h"

namespace qx {
namespace {

// The name under which iconv knows the code page `name`: digits alone are a CP number.
std::string IconvName(std::string_view name) {
  bool digits = !name.empty();
  for (char c : name)
    digits = digits && std::isdigit(static_cast<unsigned char>(c));
  return digits ? "CP" + std::string(name) : std::string(name);
}

// The code point of one UTF-8 character that makes up all of `text`; U+FFFD otherwise.
char32_t SingleCodePoint(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t length = text.size();
  if (length == 1 && bytes[0] < 0x80) return bytes[0];
  if (length == 2 && (bytes[0] & 0xE0) == 0xC0) return ((bytes[0] & 0x1F) << 6) | (bytes[1] & 0x3F);
  if (length == 3 && (bytes[0] & 0xF0) == 0xE0)
    return ((bytes[0] & 0x0F) << 12) | ((bytes[1] & 0x3F) << 6) | (bytes[2] & 0x3F);
  return 0xFFFD;
}

}  // namespace

void AppendCodePoint(std::string& out, char32_t c) {
  bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
  bool surrogate = c >= 0xD800 && c < 0xE000;
  if (control || surrogate || c > 0x10FFFF) {
    out += '?';
  } else {
    AppendUtf8(out, c);
  }
}

std::optional<CodePage> CodePage::Named(std::string_view name) {
  iconv_t converter = iconv_open("UTF-8", IconvName(name).c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Each byte is converted on its own once, so that decoding a name later is a table look-up
  // and a stateful or multi-byte code page cannot carry one name's bytes into the next.
  CodePage page;
  int defined = 0;
  for (int byte = 0; byte < 256; ++byte) {
    char in = static_cast<char>(byte);
    char out[8];
    char* inPlace = &in;
    char* outPlace = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    size_t done = iconv(converter, &inPlace, &inLeft, &outPlace, &outLeft);
    std::string& text = page.characters_[byte];
    if (done == static_cast<size_t>(-1) || inLeft != 0) {
      text = "?";
      continue;
    }
    char32_t c = SingleCodePoint(std::string_view(out, outPlace - out));
    AppendCodePoint(text, c);
    if (text != "?" || c == U'?') page.codePoints_[byte] = c;
    page.standsForItself_[byte] =
        byte < 0x80 && byte != 0 && page.codePoints_[byte] == static_cast<char32_t>(byte);
    if (byte >= 0x80 && page.codePoints_[byte] != 0) page.bytesOf_.emplace_back(c, byte);
    ++defined;
  }
  iconv_close(converter);
  // Where two bytes stand for one character, the first is the one it is encoded as.
  std::stable_sort(page.bytesOf_.begin(), page.bytesOf_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // A multi-byte encoding leaves the upper half undefined on its own: not an OEM code page.
  if (defined < 192) return std::nullopt;
  return page;
}

std::optional<CodePage> CodePage::FromEnvironment() {
  const char* setting = std::getenv(kCodePageSetting);
  return Named(setting != nullptr && *setting != '\0' ? setting : kDefaultCodePage);
}

void CodePage::AppendDecoded(std::string& out, std::string_view bytes) const {
  while (!bytes.empty()) {
    // Nearly every name is ASCII, which stands for itself: a run of such bytes is appended as
    // it is, in one piece.
    size_t run = 0;
    while (run < bytes.size() && standsForItself_[static_cast<unsigned char>(bytes[run])])
      ++run;
    out.append(bytes.data(), run);
    if (run == bytes.size()) return;
    out += characters_[static_cast<unsigned char>(bytes[run])];
    bytes.remove_prefix(run + 1);
  }
}

std::string CodePage::Decode(std::string_view bytes) const {
  std::string text;
  AppendDecoded(text, bytes);
  return text;
}

std::optional<uint8_t> CodePage::Encode(char32_t c) const {
  if (c < 0x80) {
    if (codePoints_[c] == c) return static_cast<uint8_t>(c);
  }
  auto found =
      std::lower_bound(bytesOf_.begin(), bytesOf_.end(), c,
                       [](const auto& entry, char32_t value) { return entry.first < value; });
  if (found == bytesOf_.end() || found->first != c) return std::nullopt;
  return found->second;
}

const CodePage& ShortNameCodePage() {
  static const CodePage page =
      CodePage::FromEnvironment().value_or(*CodePage::Named(kDefaultCodePage));
  return page;
}

std::string AsUtf8(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  static const CodePage page = *CodePage::Named(kDefaultCodePage);
  return page.Decode(bytes);
}

}  // namespace qx
