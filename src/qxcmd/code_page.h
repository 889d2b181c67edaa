// The OEM code page in which a FAT disk stores its short names and labels, decoded to UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

  // The byte that stands for `c`, or nothing when the code page lacks it. Control characters
  // have no byte.
  std::optional<uint8_t> Encode(char32_t c) const;

  // Whether `byte` stands for a character that is no control character.
  bool Defines(uint8_t byte) const { return codePoints_[byte] != 0; }

  // Whether `byte` is an ASCII character that stands for itself, its own UTF-8 text.
  bool StandsForItself(uint8_t byte) const { return standsForItself_[byte]; }

 private:
  // Code page 437, from the table built in.
  static CodePage BuiltIn437();
  // Makes `byte` stand for `c`.
  void Define(uint8_t byte, char32_t c);
  // Orders the bytes above 127 by their characters, for Encode.
  void SortBytesOf();

  std::array<std::string, 256> characters_;            // each byte's UTF-8 text
  std::array<char32_t, 256> codePoints_{};             // each byte's character; 0 for none
  std::array<bool, 256> standsForItself_{};            // ASCII bytes that are their own UTF-8 text
  std::vector<std::pair<char32_t, uint8_t>> bytesOf_;  // the bytes above 127 by character
};

// The code page of the names that the interpreter makes up for entries of other filesystems:
// the one the QXCMD_CODEPAGE setting names, or 437 when it is unset or names none iconv knows.
const CodePage& ShortNameCodePage();

// `bytes` as they are when they are well-formed UTF-8, else decoded from code page 437: text
// that may come in either, such as a volume label, made UTF-8.
std::string AsUtf8(std::string_view bytes);

// Appends the UTF-8 text of the code point `c` to `out`; a control character (C0, DEL, C1), a
// surrogate or a value past U+10FFFF is appended as "?".
void AppendCodePoint(std::string& out, char32_t c);

}  // namespace qx
