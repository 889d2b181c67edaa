#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "terminal/key_sequences.h"

namespace qx {
namespace {

using std::chrono::milliseconds;

KeyEvent C(uint8_t code) {
  return KeyEvent::Character(code);
}
KeyEvent E(uint8_t scan) {
  return KeyEvent::Extended(scan);
}
KeyEvent More(uint8_t code) {
  return KeyEvent::Continuation(code);
}
KeyEvent Pasted(uint8_t code) {
  return KeyEvent::Character(code).AsPasted();
}
KeyEvent PastedMore(uint8_t code) {
  return KeyEvent::Continuation(code).AsPasted();
}

// One read from the terminal: the time since the read before, and the bytes (none when only
// time passes); typedAhead for bytes that waited before the terminal was first read.
struct Read {
  int msBefore;
  std::string bytes;
  bool typedAhead = false;
};

struct DecodeCase {
  const char* terminal;  // which terminal sends the bytes
  const char* pressed;   // what was pressed
  std::vector<Read> reads;
  std::vector<KeyEvent> keys;
  bool utf8 = true;
  int escapeDelayMs = KeyDecoder::kDefaultEscapeDelay.count();
};

// Escape is written "\033", so that a following digit or letter is not read as part of it.
const DecodeCase kCases[] = {
    // xterm, in the normal and the application mode of its cursor keys and keypad.
    {"xterm",
     "Up Down Right Left",
     {{0, "\033[A\033[B\033[C\033[D"}},
     {E(72), E(80), E(77), E(75)}},
    {"xterm", "Up Left, application mode", {{0, "\033OA\033OD"}}, {E(72), E(75)}},
    {"xterm", "Home End", {{0, "\033[H\033[F\033OH\033OF"}}, {E(71), E(79), E(71), E(79)}},
    {"xterm",
     "Ins Del PgUp PgDn",
     {{0, "\033[2~\033[3~\033[5~\033[6~"}},
     {E(82), E(83), E(73), E(81)}},
    {"xterm", "F1 to F4", {{0, "\033OP\033OQ\033OR\033OS"}}, {E(59), E(60), E(61), E(62)}},
    {"xterm",
     "F5 to F12",
     {{0, "\033[15~\033[17~\033[18~\033[19~\033[20~\033[21~\033[23~\033[24~"}},
     {E(63), E(64), E(65), E(66), E(67), E(68), E(133), E(134)}},
    {"xterm", "Shift, Ctrl, Alt F1", {{0, "\033[1;2P\033[1;5P\033[1;3P"}}, {E(84), E(94), E(104)}},
    {"xterm",
     "Shift-F5 Ctrl-F10 Shift-F11 Ctrl-F12 Alt-F12",
     {{0, "\033[15;2~\033[21;5~\033[23;2~\033[24;5~\033[24;3~"}},
     {E(88), E(103), E(135), E(138), E(140)}},
    {"xterm",
     "Ctrl-Left Ctrl-Right Ctrl-End Ctrl-PgDn Ctrl-Home",
     {{0, "\033[1;5D\033[1;5C\033[1;5F\033[6;5~\033[1;5H"}},
     {E(115), E(116), E(117), E(118), E(119)}},
    {"xterm",
     "Shift-Up, Ctrl-PgUp, Alt-Left, Meta-Left",
     {{0, "\033[1;2A\033[5;5~\033[1;3D\033[1;9D"}},
     {E(72), E(132), E(155), E(155)}},
    {"xterm", "Ctrl-F1 of older versions", {{0, "\033O5P"}}, {E(94)}},
    {"xterm", "Shift-Tab", {{0, "\033[Z"}}, {E(15)}},
    {"xterm", "keypad Enter", {{0, "\033OM"}}, {C(13)}},
    {"xterm",
     "keypad digits and operators, application mode",
     {{0, "\033Op\033Oy\033Ok\033Om\033Oj\033Oo\033On\033OX\033Ol"}},
     {C('0'), C('9'), C('+'), C('-'), C('*'), C('/'), C('.'), C('='), C(',')}},
    {"xterm", "Alt-x Alt-X", {{0, "\033x\033X"}}, {E(45), E(45)}},
    {"xterm",
     "Alt with the first and last letters of each row",
     {{0, "\033q\033p\033a\033l\033z\033m"}},
     {E(16), E(25), E(30), E(38), E(44), E(50)}},
    {"xterm",
     "Alt-1 Alt-8 Alt-9 Alt-0",
     {{0, "\0331\0338\0339\0330"}},
     {E(120), E(127), E(128), E(129)}},
    {"xterm", "Alt-! is Alt-1, Alt-[ Alt-/", {{0, "\033!\033[\033/"}}, {E(120), E(26), E(53)}},
    {"xterm",
     "Alt-Backspace Alt-Enter Alt-Space",
     {{0, "\033\177\033\r\033 "}},
     {E(14), E(28), C(' ')}},
    {"xterm",
     "Alt with a non-ASCII character, Alt-Ctrl-A",
     {{0, "\033\xC3\xA9\033\001z"}},
     {C('z')}},
    {"xterm", "Alt-Up", {{0, "\033[1;3A"}}, {E(152)}},
    {"xterm",
     "Backspace (DEL and BS), Enter, Ctrl-J, Ctrl-C, Tab, Ctrl-2",
     {{0, std::string("\177\b\r\n\003\t\0", 7)}},
     {C(8), C(8), C(13), C(10), C(3), C(9), E(3)}},
    {"xterm", "two-byte character", {{0, "\xC3\xA9"}}, {C(0xC3), More(0xA9)}},
    {"xterm",
     "three- and four-byte characters",
     {{0, "\xE2\x82\xAC\xF0\x9F\x98\x80"}},
     {C(0xE2), More(0x82), More(0xAC), C(0xF0), More(0x9F), More(0x98), More(0x80)}},
    {"xterm",
     "bytes that start no character",
     {{0,
       "\xC3"
       "A\xA9\xC0\xAF"}},
     {C(0xC3), C('A'), C(0xA9), C(0xC0), C(0xAF)}},
    {"xterm", "two-byte character without UTF-8", {{0, "\xC3\xA9"}}, {C(0xC3), C(0xA9)}, false},
    {"xterm",
     "keypad 5 and unknown sequences",
     {{0, "\033OE\033[E\033[99~\033[202~\033[201~\033[?1;2c"}},
     {}},
    {"xterm",
     "sequences with other parameters",
     {{0, "\033[1;2;3A\033[27;5;13~\033[13u\033[2 q"}},
     {}},
    {"xterm", "a sequence broken by Ctrl-C", {{0, "\033[1\003"}}, {C(3)}},
    {"xterm", "unknown sequence between letters", {{0, "a\033[99~b"}}, {C('a'), C('b')}},
    // tmux and screen send Home and End as the Linux console does.
    {"tmux", "Home End", {{0, "\033[1~\033[4~"}}, {E(71), E(79)}},
    {"tmux", "Ctrl-Left Ctrl-Right", {{0, "\033[1;5D\033[1;5C"}}, {E(115), E(116)}},
    {"tmux", "Shift-F1, F1, keypad Enter", {{0, "\033[1;2P\033OP\033OM"}}, {E(84), E(59), C(13)}},
    {"tmux", "Alt-x", {{0, "\033x"}}, {E(45)}},
    {"screen", "Home End Up", {{0, "\033[1~\033[4~\033OA"}}, {E(71), E(79), E(72)}},
    {"screen", "F1 F5", {{0, "\033OP\033[15~"}}, {E(59), E(63)}},
    // The Linux console.
    {"linux",
     "F1 to F5",
     {{0, "\033[[A\033[[B\033[[C\033[[D\033[[E"}},
     {E(59), E(60), E(61), E(62), E(63)}},
    {"linux", "F6 Home End", {{0, "\033[17~\033[1~\033[4~"}}, {E(64), E(71), E(79)}},
    {"linux", "Shift-F3 Shift-F10", {{0, "\033[25~\033[34~"}}, {E(86), E(93)}},
    {"linux", "Shift-Tab", {{0, "\033\t"}}, {E(15)}},
    {"linux", "keypad 5, an unknown key", {{0, "\033[G\033[[F"}}, {}},
    {"linux", "Alt-a", {{0, "\033a"}}, {E(30)}},
    // rxvt.
    {"rxvt",
     "Home End F1 F4",
     {{0, "\033[7~\033[8~\033[11~\033[14~"}},
     {E(71), E(79), E(59), E(62)}},
    {"rxvt", "Shift-Up Shift-Home", {{0, "\033[a\033[7$"}}, {E(72), E(71)}},
    {"rxvt", "Ctrl-Left Ctrl-Right Ctrl-Up", {{0, "\033Od\033Oc\033Oa"}}, {E(115), E(116), E(141)}},
    {"rxvt",
     "Ctrl-Home Ctrl-End Ctrl-PgDn",
     {{0, "\033[7^\033[8^\033[6^"}},
     {E(119), E(117), E(118)}},
    {"rxvt",
     "Ctrl-F1 Ctrl-F12 Shift-F11 Ctrl-Shift-F11",
     {{0, "\033[11^\033[24^\033[23$\033[23@"}},
     {E(94), E(138), E(135), E(137)}},
    {"rxvt", "Shift-F3", {{0, "\033[25~"}}, {E(86)}},
    {"rxvt", "Alt-Left, Alt-keypad Enter", {{0, "\033\033[D\033\033OM"}}, {E(155), E(28)}},
    // Reads that split a key, with and without the delay passing in between.
    {"xterm", "Ctrl-Left in two reads", {{0, "\033[1;"}, {5, "5D"}}, {E(115)}},
    {"xterm", "Ctrl-Left cut by the delay", {{0, "\033[1;"}, {300, "5D"}}, {C('5'), C('D')}},
    {"xterm", "Up in two reads", {{0, "\033"}, {10, "[A"}}, {E(72)}},
    {"xterm",
     "Escape, then [A after the delay",
     {{0, "\033"}, {120, "[A"}},
     {C(27), C('['), C('A')}},
    {"xterm", "two-byte character in two reads", {{0, "\xC3"}, {5, "\xA9"}}, {C(0xC3), More(0xA9)}},
    {"xterm", "a character cut by the delay", {{0, "\xE2\x82"}, {300, ""}}, {C(0xE2), C(0x82)}},
    {"xterm", "lone Escape", {{0, "\033"}, {100, ""}}, {C(27)}},
    {"xterm",
     "lone Escape, the delay in steps",
     {{0, "a\033"}, {40, ""}, {40, ""}, {40, ""}},
     {C('a'), C(27)}},
    {"xterm", "Escape twice", {{0, "\033\033"}, {100, ""}}, {E(1)}},
    {"xterm", "Alt-[ and Alt-O alone", {{0, "\033["}, {250, "\033O"}, {250, ""}}, {E(26), E(24)}},
    // Keys typed one after another that waited together to be read, each read at the time it
    // arrived: Escape typed before a key is Escape, and the key is the key.
    {"xterm",
     "first, Escape, second, Enter at 100 ms a key",
     {{0, "first"}, {100, "\033"}, {100, "s"}, {100, "econd"}, {100, "\r"}},
     {C('f'), C('i'), C('r'), C('s'), C('t'), C(27), C('s'), C('e'), C('c'), C('o'), C('n'), C('d'),
      C(13)}},
    {"xterm", "Escape, then x 20 ms later", {{0, "\033"}, {20, "x"}}, {C(27), C('x')}},
    {"xterm",
     "Escape, then Escape 20 ms later",
     {{0, "\033"}, {20, "\033"}, {100, ""}},
     {C(27), C(27)}},
    {"xterm", "Alt-x split 5 ms apart", {{0, "\033"}, {5, "x"}}, {E(45)}},
    // A slow link: the bytes of one key come tens of milliseconds apart.
    {"xterm", "Left, 50 ms between its bytes", {{0, "\033"}, {50, "O"}, {50, "D"}}, {E(75)}},
    {"xterm",
     "Ctrl-Left, 80 ms between its bytes",
     {{0, "\033"}, {80, "["}, {80, "1"}, {80, ";"}, {80, "5"}, {80, "D"}},
     {E(115)}},
    {"xterm", "Left, with ESCDELAY=400", {{0, "\033"}, {300, "O"}, {300, "D"}}, {E(75)}, true, 400},
    {"xterm", "lone Escape, with ESCDELAY=0", {{0, "a\033"}}, {C('a'), C(27)}, true, 0},
    {"xterm", "Up at once, with ESCDELAY=0", {{0, "\033[A\033x"}}, {E(72), E(45)}, true, 0},
    // Bytes typed before the program read the terminal, at times not known.
    {"xterm",
     "wrong, Escape, right typed ahead",
     {{0, "wrong\033right", true}},
     {C('w'), C('r'), C('o'), C('n'), C('g'), C(27), C('r'), C('i'), C('g'), C('h'), C('t')}},
    {"xterm",
     "cursor keys typed ahead",
     {{0, "\033OD\033[1;5D\033\033", true}, {100, ""}},
     {E(75), E(115), C(27), C(27)}},
    // Older forms of the Ctrl cursor keys: the modifier as the only parameter.
    {"xterm",
     "Ctrl-Left Ctrl-Right Ctrl-Home Ctrl-End, older form",
     {{0, "\033[5D\033[5C\033[5H\033[5F"}},
     {E(115), E(116), E(119), E(117)}},
    {"xterm", "Shift-Left older form; F1 has none", {{0, "\033[2D\033[5P"}}, {E(75)}},
    // Bracketed paste: the text between the marks is pasted characters, whatever it holds.
    {"xterm",
     "a paste of two lines, then a key",
     {{0, "\033[200~ab\r\ncd\033[201~x"}},
     {Pasted('a'), Pasted('b'), Pasted(13), Pasted(10), Pasted('c'), Pasted('d'), C('x')}},
    {"xterm",
     "a paste of a character, Escape, a sequence",
     {{0, "\033[200~\xC3\xA9\033x\033[A\033[201~"}},
     {Pasted(0xC3), PastedMore(0xA9), Pasted(27), Pasted('x'), Pasted(27), Pasted('['),
      Pasted('A')}},
    {"xterm",
     "a paste whose marks are split over reads",
     {{0, "\033[20"}, {5, "0~a\033[20"}, {5, "1~b"}},
     {Pasted('a'), C('b')}},
    {"xterm",
     "a paste whose end is cut off",
     {{0, "\033[200~a\033[2"}, {300, "x"}},
     {Pasted('a'), Pasted(27), Pasted('['), Pasted('2'), Pasted('x')}},
};

TEST(KeyDecoderTest, RealSequencesOfEachTerminal) {
  for (const DecodeCase& c : kCases) {
    KeyDecoder decoder(c.utf8, milliseconds(c.escapeDelayMs));
    std::vector<KeyEvent> keys;
    for (const Read& read : c.reads) {
      if (read.typedAhead) {
        decoder.FeedTypedAhead(read.bytes, keys);
      } else {
        decoder.Feed(read.bytes, milliseconds(read.msBefore), keys);
      }
    }
    EXPECT_EQ(keys, c.keys) << c.terminal << ": " << c.pressed;
    EXPECT_FALSE(decoder.Patience().has_value()) << c.terminal << ": " << c.pressed;
  }
}

TEST(KeyDecoderTest, WaitsForTheRestOfASequenceOnlyForTheDelay) {
  KeyDecoder decoder(true);
  std::vector<KeyEvent> keys;
  decoder.Feed("a\033", milliseconds(0), keys);
  EXPECT_EQ(keys, std::vector<KeyEvent>{C('a')});
  EXPECT_EQ(decoder.Patience(), KeyDecoder::kDefaultEscapeDelay);
  decoder.Feed("", milliseconds(10), keys);
  EXPECT_EQ(decoder.Patience(), KeyDecoder::kDefaultEscapeDelay - milliseconds(10));
  // A byte restarts the delay, and a sequence that has begun waits longer.
  decoder.Feed("[1;", milliseconds(10), keys);
  EXPECT_EQ(decoder.Patience(), KeyDecoder::kSequenceDelay);
  decoder.Finish(keys);  // the input ended: a broken sequence goes
  EXPECT_EQ(keys, std::vector<KeyEvent>{C('a')});
  EXPECT_FALSE(decoder.Patience().has_value());
  decoder.Feed("\033", milliseconds(0), keys);
  decoder.Finish(keys);
  EXPECT_EQ(keys, (std::vector<KeyEvent>{C('a'), C(27)}));
}

TEST(KeyDecoderTest, OverlongSequenceIsDropped) {
  KeyDecoder decoder(true);
  std::vector<KeyEvent> keys;
  decoder.Feed("\033[" + std::string(100, '1') + "~x", milliseconds(0), keys);
  // The first 32 bytes go as one broken sequence; the digits after them are typed.
  EXPECT_EQ(keys.size(), 100u - 30u + 2u);
  EXPECT_EQ(keys.back(), C('x'));
  EXPECT_FALSE(decoder.Patience().has_value());
}

TEST(KeySequencesTest, NamedKeysGiveTheirScanCodes) {
  struct Case {
    NamedKey key;
    unsigned modifiers;
    uint8_t scan;
  };
  const auto f = [](int n) {
    return static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + n - 1);
  };
  const Case cases[] = {
      {f(1), 0, 59},
      {f(10), 0, 68},
      {f(1), kModShift, 84},
      {f(10), kModShift, 93},
      {f(1), kModCtrl, 94},
      {f(10), kModAlt, 113},
      {f(11), 0, 133},
      {f(12), 0, 134},
      {f(11), kModShift, 135},
      {f(12), kModCtrl, 138},
      {f(12), kModAlt, 140},
      {NamedKey::kHome, 0, 71},
      {NamedKey::kHome, kModShift, 71},
      {NamedKey::kDel, 0, 83},
      {NamedKey::kLeft, kModCtrl, 115},
      {NamedKey::kRight, kModCtrl, 116},
      {NamedKey::kEnd, kModCtrl, 117},
      {NamedKey::kPgDn, kModCtrl, 118},
      {NamedKey::kHome, kModCtrl, 119},
  };
  for (const Case& c : cases) {
    KeyEvent key = NamedKeyEvent(c.key, c.modifiers);
    EXPECT_EQ(key, KeyEvent::Extended(c.scan)) << int(c.scan);
    EXPECT_FALSE(IsDiscarded(key)) << int(c.scan);
  }
  // Keys the keyboard has no code for here are read as nothing.
  EXPECT_TRUE(IsDiscarded(NamedKeyEvent(NamedKey::kPgUp, kModCtrl)));
  EXPECT_TRUE(IsDiscarded(NamedKeyEvent(NamedKey::kLeft, kModAlt)));
}

TEST(KeySequencesTest, AltKeysThatReadingKeeps) {
  // Alt with a letter and Alt-1 to Alt-8 are keys; every other Alt key is discarded.
  for (int byte = 0; byte < 256; ++byte) {
    std::optional<KeyEvent> key = AltByteKey(static_cast<uint8_t>(byte));
    bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
    bool kept =
        letter || (byte >= '1' && byte <= '8') ||
        std::string_view("!@#$%^&*").find(static_cast<char>(byte)) != std::string_view::npos;
    bool keptAsKey = key && key->kind == KeyEvent::Kind::kExtended && !IsDiscarded(*key);
    // Alt-Space is a blank and the Linux console's Shift-Tab comes as Alt-Tab.
    if (byte == ' ' || byte == '\t') continue;
    EXPECT_EQ(keptAsKey, kept) << byte;
  }
}

}  // namespace
}  // namespace qx
