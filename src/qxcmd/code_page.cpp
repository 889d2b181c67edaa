#include "qxcmd/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/display_width.h"
#include "base/text.h"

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

// The characters of the upper half of code page 437, the default, which is built in: loading
// the converter's module for it would cost more than most small disks take to catalogue.
constexpr char32_t kUpperHalf437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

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
  const std::string iconvName = IconvName(name);
  if (EqualIgnoringCase(iconvName, "CP437")) return BuiltIn437();
  iconv_t converter = iconv_open("UTF-8", iconvName.c_str());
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
    if (done == static_cast<size_t>(-1) || inLeft != 0) {
      page.characters_[byte] = "?";
      continue;
    }
    page.Define(static_cast<uint8_t>(byte), SingleCodePoint(std::string_view(out, outPlace - out)));
    ++defined;
  }
  iconv_close(converter);
  page.SortBytesOf();
  // A multi-byte encoding leaves the upper half undefined on its own: not an OEM code page.
  if (defined < 192) return std::nullopt;
  return page;
}

CodePage CodePage::BuiltIn437() {
  CodePage page;
  for (int byte = 0; byte < 0x80; ++byte)
    page.Define(static_cast<uint8_t>(byte), static_cast<char32_t>(byte));
  for (int byte = 0x80; byte < 0x100; ++byte)
    page.Define(static_cast<uint8_t>(byte), kUpperHalf437[byte - 0x80]);
  page.SortBytesOf();
  return page;
}

void CodePage::Define(uint8_t byte, char32_t c) {
  std::string& text = characters_[byte];
  AppendCodePoint(text, c);
  if (text != "?" || c == U'?') codePoints_[byte] = c;
  standsForItself_[byte] =
      byte < 0x80 && byte != 0 && codePoints_[byte] == static_cast<char32_t>(byte);
  if (byte >= 0x80 && codePoints_[byte] != 0) bytesOf_.emplace_back(c, byte);
}

void CodePage::SortBytesOf() {
  // Where two bytes stand for one character, the first is the one it is encoded as.
  std::stable_sort(bytesOf_.begin(), bytesOf_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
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
  // A name that stands for itself throughout, as nearly every one does, is its own text: made
  // at once, without growing a string.
  size_t run = 0;
  while (run < bytes.size() && standsForItself_[static_cast<unsigned char>(bytes[run])])
    ++run;
  if (run == bytes.size()) return std::string(bytes);
  std::string text(bytes.substr(0, run));
  AppendDecoded(text, bytes.substr(run));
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

namespace {

// The short-name code page, made on first use.
[[gnu::noinline]] const CodePage* LoadShortNameCodePage() {
  static const CodePage page =
      CodePage::FromEnvironment().value_or(*CodePage::Named(kDefaultCodePage));
  return &page;
}

}  // namespace

const CodePage& ShortNameCodePage() {
  // Asked for with every short name shown: once the page is made, a pointer is all there is to
  // check, without the frame that making it needs.
  static const CodePage* const page = LoadShortNameCodePage();
  return *page;
}

std::string AsUtf8(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  static const CodePage page = *CodePage::Named(kDefaultCodePage);
  return page.Decode(bytes);
}

}  // namespace qx
