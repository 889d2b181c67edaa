#include "terminal/key_sequences.h"

#include <algorithm>

namespace qx {

namespace {

constexpr NamedKey FunctionKey(int n) {
  return static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + n - 1);
}

// The numbered keys of "CSI n ~" (and of rxvt's "CSI n $", "CSI n ^", "CSI n @").
struct NumberedKey {
  int number;
  NamedKey key;
  unsigned modifiers;  // held by the key itself
};
constexpr NumberedKey kNumberedKeys[] = {
    // Home and End are 1 and 4 on the Linux console, tmux and screen, 7 and 8 on rxvt.
    {1, NamedKey::kHome, 0},
    {2, NamedKey::kIns, 0},
    {3, NamedKey::kDel, 0},
    {4, NamedKey::kEnd, 0},
    {5, NamedKey::kPgUp, 0},
    {6, NamedKey::kPgDn, 0},
    {7, NamedKey::kHome, 0},
    {8, NamedKey::kEnd, 0},
    // rxvt's F1 to F4 (xterm and the others send them as SS3 P to S).
    {11, FunctionKey(1), 0},
    {12, FunctionKey(2), 0},
    {13, FunctionKey(3), 0},
    {14, FunctionKey(4), 0},
    {15, FunctionKey(5), 0},
    {17, FunctionKey(6), 0},
    {18, FunctionKey(7), 0},
    {19, FunctionKey(8), 0},
    {20, FunctionKey(9), 0},
    {21, FunctionKey(10), 0},
    {23, FunctionKey(11), 0},
    {24, FunctionKey(12), 0},
    // The Linux console and rxvt send Shift-F1 and Shift-F2 as F11 and F12, and Shift-F3 to
    // Shift-F10 as the numbers of F13 to F20.
    {25, FunctionKey(3), kModShift},
    {26, FunctionKey(4), kModShift},
    {28, FunctionKey(5), kModShift},
    {29, FunctionKey(6), kModShift},
    {31, FunctionKey(7), kModShift},
    {32, FunctionKey(8), kModShift},
    {33, FunctionKey(9), kModShift},
    {34, FunctionKey(10), kModShift},
};

// The keys named by a final letter, after CSI or SS3.
struct LetterKey {
  char final;
  NamedKey key;
};
constexpr LetterKey kLetterKeys[] = {
    {'A', NamedKey::kUp},   {'B', NamedKey::kDown}, {'C', NamedKey::kRight}, {'D', NamedKey::kLeft},
    {'H', NamedKey::kHome}, {'F', NamedKey::kEnd},  {'P', FunctionKey(1)},   {'Q', FunctionKey(2)},
    {'R', FunctionKey(3)},  {'S', FunctionKey(4)},
};
// The first of them: the cursor keys, Home and End.
constexpr size_t kCursorLetterKeys = 6;
// rxvt's cursor keys with Shift (after CSI) or Ctrl (after SS3).
constexpr LetterKey kRxvtCursorKeys[] = {
    {'a', NamedKey::kUp},
    {'b', NamedKey::kDown},
    {'c', NamedKey::kRight},
    {'d', NamedKey::kLeft},
};

// The numeric keypad in application mode (SS3 and a final byte): the characters of its keys.
constexpr std::string_view kKeypadFinals = "jklmnopqrstuvwxyXMI";
constexpr std::string_view kKeypadCharacters = "*+,-./0123456789=\r\t";

// Alt with the keys of the main block, by the characters each sends without and with Shift:
// each key's scan code is one more than that of the key on its left.
struct AltRow {
  std::string_view plain;
  std::string_view shifted;
  uint8_t firstScan;
};
constexpr AltRow kAltRows[] = {
    {"1234567890-=", "!@#$%^&*()_+", 120},
    {"qwertyuiop[]", "QWERTYUIOP{}", 16},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 30},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 43},
};

// The parameters of a sequence: up to two numbers, 0 where one is left out.
struct Parameters {
  int first = 0;
  int second = 0;
  int count = 0;
};

std::optional<Parameters> ParseParameters(std::string_view text) {
  Parameters parameters;
  if (text.empty()) return parameters;
  parameters.count = 1;
  int* field = &parameters.first;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      *field = std::min(*field * 10 + (c - '0'), 9999);
    } else if (c == ';' && parameters.count == 1) {
      field = &parameters.second;
      parameters.count = 2;
    } else {
      return std::nullopt;  // private markers, sub-parameters and third numbers name no key
    }
  }
  return parameters;
}

// The modifiers of a parameter 1 + bits; the Meta bit (8) counts as Alt.
unsigned ModifiersOf(int parameter) {
  if (parameter <= 1) return 0;
  unsigned bits = static_cast<unsigned>(parameter - 1);
  unsigned meta = (bits & 8) != 0 ? unsigned{kModAlt} : 0u;
  return (bits & (kModShift | kModAlt | kModCtrl)) | meta;
}

SequenceKey Named(NamedKey key, unsigned modifiers) {
  return {key, modifiers, {}};
}

SequenceKey Plain(KeyEvent key) {
  return {std::nullopt, 0, key};
}

std::optional<NamedKey> FindLetter(const LetterKey* begin, const LetterKey* end, char final) {
  const LetterKey* found =
      std::find_if(begin, end, [final](const LetterKey& entry) { return entry.final == final; });
  if (found == end) return std::nullopt;
  return found->key;
}

// "CSI n ~" with an optional modifier parameter, and rxvt's forms with Shift ($), Ctrl (^)
// and Ctrl-Shift (@) as the final byte.
std::optional<SequenceKey> NumberedSequence(const Parameters& parameters, char final) {
  unsigned modifiers = 0;
  switch (final) {
    case '~':
      modifiers = ModifiersOf(parameters.second);
      break;
    case '$':
      modifiers = kModShift;
      break;
    case '^':
      modifiers = kModCtrl;
      break;
    case '@':
      modifiers = kModCtrl | kModShift;
      break;
    default:
      return std::nullopt;
  }
  if (final != '~' && parameters.count > 1) return std::nullopt;
  for (const NumberedKey& entry : kNumberedKeys) {
    if (entry.number == parameters.first) return Named(entry.key, entry.modifiers | modifiers);
  }
  return std::nullopt;
}

// CSI and a letter: plain, or with "1;m" for the modifiers (xterm, tmux); older xterms and
// terminals after them give the cursor keys and Home and End the modifiers alone ("CSI 5 D"
// for Ctrl-Left).
std::optional<SequenceKey> CsiLetterSequence(const Parameters& parameters, char final) {
  if (final == 'Z') return Plain(KeyEvent::Extended(kScanShiftTab));
  if (parameters.count == 0) {
    if (auto key = FindLetter(std::begin(kRxvtCursorKeys), std::end(kRxvtCursorKeys), final)) {
      return Named(*key, kModShift);
    }
  }
  if (parameters.count == 1 && parameters.first > 1) {
    if (auto key = FindLetter(std::begin(kLetterKeys), std::begin(kLetterKeys) + kCursorLetterKeys,
                              final)) {
      return Named(*key, ModifiersOf(parameters.first));
    }
    return std::nullopt;
  }
  if (parameters.first > 1) return std::nullopt;
  if (auto key = FindLetter(std::begin(kLetterKeys), std::end(kLetterKeys), final)) {
    return Named(*key, ModifiersOf(parameters.second));
  }
  return std::nullopt;
}

// SS3 and a letter: the cursor keys in application mode, F1 to F4, the keypad; older xterms
// put the modifiers in front of the letter ("ESC O 5 P").
std::optional<SequenceKey> Ss3Sequence(const Parameters& parameters, char final) {
  if (parameters.count == 0) {
    if (auto key = FindLetter(std::begin(kRxvtCursorKeys), std::end(kRxvtCursorKeys), final)) {
      return Named(*key, kModCtrl);
    }
    if (size_t at = kKeypadFinals.find(final); at != std::string_view::npos) {
      return Plain(KeyEvent::Character(static_cast<uint8_t>(kKeypadCharacters[at])));
    }
  }
  unsigned modifiers = ModifiersOf(parameters.count == 2 ? parameters.second : parameters.first);
  if (parameters.count == 2 && parameters.first > 1) return std::nullopt;
  if (auto key = FindLetter(std::begin(kLetterKeys), std::end(kLetterKeys), final)) {
    return Named(*key, modifiers);
  }
  return std::nullopt;
}

}  // namespace

KeyEvent NamedKeyEvent(NamedKey key, unsigned modifiers) {
  int index = static_cast<int>(key);
  if (key >= NamedKey::kF1) {
    // Function keys 1 to 10 and 11, 12 lie in separate blocks of scan codes, each block
    // with the plain, Shift, Ctrl and Alt forms in turn.
    int n = index - static_cast<int>(NamedKey::kF1) + 1;
    int form = (modifiers & kModAlt) ? 3 : (modifiers & kModCtrl) ? 2 : (modifiers & kModShift);
    int scan = n <= 10 ? (form == 0 ? 59 : 74 + form * 10) + (n - 1) : 133 + form * 2 + (n - 11);
    return KeyEvent::Extended(static_cast<uint8_t>(scan));
  }
  // Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del in their plain (and Shift),
  // Ctrl and Alt forms. Ctrl and Alt forms without a key of their own here (Ctrl-PgUp,
  // Ctrl-Up, Alt-Left ...) keep the enhanced keyboard's codes, which reading discards.
  static constexpr uint8_t kPlain[] = {71, 72, 73, 75, 77, 79, 80, 81, 82, 83};
  static constexpr uint8_t kCtrl[] = {119, 141, 132, 115, 116, 117, 145, 118, 146, 147};
  static constexpr uint8_t kAlt[] = {151, 152, 153, 155, 157, 159, 160, 161, 162, 163};
  if (modifiers & kModAlt) return KeyEvent::Extended(kAlt[index]);
  if (modifiers & kModCtrl) return KeyEvent::Extended(kCtrl[index]);
  return KeyEvent::Extended(kPlain[index]);
}

KeyEvent TerminalByteKey(uint8_t byte) {
  if (byte == 127) return KeyEvent::Character(kBackspace);
  if (byte == 0) return KeyEvent::Extended(kScanCtrl2);
  return KeyEvent::Character(byte);
}

std::optional<KeyEvent> AltByteKey(uint8_t byte) {
  switch (byte) {
    case ' ':
      return KeyEvent::Character(' ');  // the keyboard gives Alt-Space as a blank
    case kBackspace:
    case 127:
      return KeyEvent::Extended(14);
    case kEnter:
      return KeyEvent::Extended(28);
    case kTab:
      // The Linux console sends Shift-Tab so; Alt-Tab reaches no program on the keyboard.
      return KeyEvent::Extended(kScanShiftTab);
    case kEscape:
      return KeyEvent::Extended(1);
    default:
      break;
  }
  for (const AltRow& row : kAltRows) {
    size_t at = row.plain.find(static_cast<char>(byte));
    if (at == std::string_view::npos) at = row.shifted.find(static_cast<char>(byte));
    if (at != std::string_view::npos) {
      return KeyEvent::Extended(static_cast<uint8_t>(row.firstScan + at));
    }
  }
  return std::nullopt;  // control codes and bytes beyond ASCII
}

std::optional<SequenceKey> LookUpSequence(char introducer, std::string_view parameters,
                                          char final) {
  std::optional<Parameters> numbers = ParseParameters(parameters);
  if (!numbers) return std::nullopt;
  if (introducer == 'O') return Ss3Sequence(*numbers, final);
  if (introducer != '[') return std::nullopt;
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    return NumberedSequence(*numbers, final);
  }
  return CsiLetterSequence(*numbers, final);
}

std::optional<SequenceKey> LookUpLinuxFunctionKey(char letter) {
  if (letter < 'A' || letter > 'E') return std::nullopt;
  return Named(FunctionKey(letter - 'A' + 1), 0);
}

std::optional<KeyEvent> SequenceKeyEvent(const SequenceKey& key, bool alt) {
  if (key.named) return NamedKeyEvent(*key.named, key.modifiers | (alt ? unsigned{kModAlt} : 0u));
  if (!alt) return key.key;
  if (key.key.kind == KeyEvent::Kind::kCharacter) return AltByteKey(key.key.code);
  return std::nullopt;
}

}  // namespace qx
