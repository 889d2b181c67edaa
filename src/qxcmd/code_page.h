// The OEM code page in which a FAT disk stores its short names and labels, decoded to UTF-8.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qx {

// The code page used when the setting names none.
inline constexpr std::string_view kDefaultCodePage = "437";

// The setting that names the code page of FAT disks, as a number such as 850.
inline constexpr const char* kCodePageSetting = "QXCMD_CODEPAGE";

// A single-byte code page, each of its 256 bytes decoded once to UTF-8.
class CodePage {
 public:
  // The code page `name` ("850", "cp850" or another name iconv knows); nothing when iconv has
  // no such single-byte code page.
  static std::optional<CodePage> Named(std::string_view name);

  // The code page that the QXCMD_CODEPAGE setting names, 437 when it is unset or empty;
  // nothing when it names none that iconv knows.
  static std::optional<CodePage> FromEnvironment();

  // Appends `bytes` decoded to `out`; a control character or a byte the code page leaves
  // undefined is appended as "?", so the text is valid UTF-8 and breaks no line.
  void AppendDecoded(std::string& out, std::string_view bytes) const;

  // `bytes` decoded as AppendDecoded decodes them.
  std::string Decode(std::string_view bytes) const;

 private:
  std::array<std::string, 256> characters_;  // each byte's UTF-8 text
};

// Appends the UTF-8 text of the code point `c` to `out`; a control character (C0, DEL, C1), a
// surrogate or a value past U+10FFFF is appended as "?".
void AppendCodePoint(std::string& out, char32_t c);

}  // namespace qx
