// The system's byte strings and the text operations of the print model. A Text holds
// 0 to 32,767 bytes of any value; operations given an argument out of range raise
// failure 5 "Illegal function call" at the calling statement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/run_ending.h"

namespace qx {

// A byte string of 0 to kMaxTextLength bytes, handled as a value.
using Text = std::string;

// The longest string the system holds.
inline constexpr int kMaxTextLength = 32767;

// Returns a followed by b; fails when the result would exceed kMaxTextLength.
Text Concatenate(std::string_view a, std::string_view b,
                 const CallSite& site = CallSite::current());

// Returns the first n bytes of s (all of s when n reaches its length); fails for n < 0.
Text LeftPart(std::string_view s, int n, const CallSite& site = CallSite::current());

// Returns at most n bytes of s from the 1-based position k; fails for k < 1 or n < 0.
Text MiddlePart(std::string_view s, int k, int n, const CallSite& site = CallSite::current());

// Returns the 1-based position of the first p in s, or 0; the empty p gives 1 on a non-empty s.
int Find(std::string_view s, std::string_view p);

// Returns n blanks; fails for n < 0.
Text Blanks(int n, const CallSite& site = CallSite::current());

// Returns n bytes, each the low 8 bits of code; fails for n < 0.
Text RepeatCharacter(int n, int code, const CallSite& site = CallSite::current());

// Returns c made upper case when it is one of the bytes a to z; every other byte stays. This
// is the system's one case rule: names, commands and answers all compare by it.
char UpperAscii(char c);

// Whether a and b are equal when the bytes a to z and A to Z are taken as the same.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// Returns s with the bytes a to z made A to Z; every other byte stays.
Text UpperCase(std::string_view s);

// Returns s without its leading bytes 32.
Text RemoveLeadingBlanks(std::string_view s);

// Returns s without its trailing bytes 32.
Text RemoveTrailingBlanks(std::string_view s);

// The part of s after its leading bytes 32, as a view into s.
std::string_view SkipLeadingBlanks(std::string_view s);

// The part of s before its trailing bytes 32, as a view into s.
std::string_view SkipTrailingBlanks(std::string_view s);

// Whether s holds nothing but bytes 32 (the empty s included).
bool IsAllBlanks(std::string_view s);

// The at most n bytes of s from the 0-based position `at`; empty past the end of s.
std::string_view PartAt(std::string_view s, size_t at, size_t n = std::string_view::npos);

// Returns the one-byte string of code; fails unless 0 <= code <= 255.
Text CharacterOf(int code, const CallSite& site = CallSite::current());

// Returns the first byte of s as 0 to 255; fails for the empty string.
int CodeOfFirst(std::string_view s, const CallSite& site = CallSite::current());

// Returns the string form of a number: "-" or a blank, then the decimal digits.
Text NumberString(int16_t number);

// Returns the text of a number item: the string form followed by one blank.
Text NumberItemText(int16_t number);

// Returns the column that centres a text of `length` characters: (79 - length) / 2, ties to even.
int16_t CentringColumn(int length);

}  // namespace qx
