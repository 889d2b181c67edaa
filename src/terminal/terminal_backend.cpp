/*
 * The full-screen display, drawn with ncursesw. This is the only file that uses the library.
 *
 * Modes it relies on:
 *   newterm(getenv TERM, stdout, stdin)  the display on standard output; an unknown terminal
 *                                        type makes newterm fail, which is a start-up failure
 *   raw()                when keys come from the terminal: Ctrl-C arrives as code 3, Ctrl-S,
 *                        Ctrl-Q and Ctrl-Z as codes 19, 17, 26; cbreak() instead when keys
 *                        come from redirected input, so Ctrl-C there still interrupts
 *   noecho(), nonl()     nothing echoed; Enter arrives as 13 and is not turned into 10
 *   keypad(TRUE)         cursor, editing and function keys decoded to KEY_* codes
 *   meta(TRUE)           8-bit input bytes come through whole
 *   set_escdelay(25)     a lone Escape is reported after 25 ms
 *   typeahead(-1)        a redraw is never cut short by waiting input
 *   nodelay(TRUE)        wgetch only takes what has arrived; waiting is done with poll()
 *   curs_set(0/1/2)      hidden / underline (overwrite mode) / very visible (insert mode),
 *                        and the terminal's cursor style capability Ss, where it has one,
 *                        for an underline (4) or a block (2); Se (or Ss 0) puts it back
 *   resizeterm()         after SIGWINCH, which the program's own handler notes (installed
 *                        before newterm, so the library does not install one)
 *
 * Key mapping (to character codes and scan codes):
 *   bytes 0-255          TerminalByteKey: 127 is Backspace (8), 0 is Ctrl-2 (scan 3)
 *   KEY_BACKSPACE 8, KEY_ENTER 13, KEY_BTAB scan 15
 *   KEY_HOME/KEY_A1/KEY_FIND 71, KEY_UP 72, KEY_PPAGE/KEY_A3 73, KEY_LEFT 75,
 *   KEY_RIGHT 77, KEY_END/KEY_C1/KEY_SELECT 79, KEY_DOWN 80, KEY_NPAGE/KEY_C3 81,
 *   KEY_IC 82, KEY_DC 83, and their KEY_S* (Shift) forms as the same keys
 *   KEY_F(1-12) F1-F12, KEY_F(13-24) Shift, KEY_F(25-36) Ctrl, KEY_F(37-48) Ctrl-Shift
 *   (as Ctrl), KEY_F(49-60) Alt, KEY_F(61-63) Alt-Shift (as Alt)
 *   extended names, as far as the terminal description has them (tigetstr, key_defined):
 *   kLFT5 115, kRIT5 116, kEND5 117, kNXT5 118, kHOM5 119, kPRV5/kUP5/kDN5/kIC5/kDC5 and
 *   the Alt forms kLFT3 ... kDC3 as codes that reading discards, kUP/kDN as Up/Down
 *   Alt with a letter arrives as Escape and the letter: two character keys.
 */
#include "terminal/terminal_backend.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "terminal/batch_terminal.h"
#include "terminal/terminal_glyphs.h"
#include "terminal/terminal_signals.h"

// term.h defines these as macros over the terminal description; they clash with C++ names.
#undef lines
#undef columns

namespace qx {

namespace {

constexpr int kEscapeDelayMs = 25;
constexpr int kPollIntervalMs = 20;
constexpr int kMostBeeps = 8;  // more bells at once would only hold the terminal up

// A string capability of the terminal description, or "" when it has none.
std::string Capability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

// A capability with its padding ("$<5>") left out, to be written raw by a crash handler.
std::string WithoutPadding(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '$' && i + 1 < value.size() && value[i + 1] == '<') {
      size_t end = value.find('>', i);
      if (end != std::string::npos) {
        i = end;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

// While the display is up, whatever is written to standard error would garble it: fd 2 goes
// to a temporary file (a file, not a pipe, so no writer can block) and is copied out after.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    if (file_ == nullptr) return;
    saved_ = dup(STDERR_FILENO);
    if (saved_ < 0 || dup2(fileno(file_), STDERR_FILENO) < 0) {
      if (saved_ >= 0) close(saved_);
      saved_ = -1;
      std::fclose(file_);
      file_ = nullptr;
    }
  }
  ~StderrCapture() {
    if (file_ == nullptr) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    char buffer[4096];
    if (lseek(fileno(file_), 0, SEEK_SET) == 0) {
      ssize_t got;
      while ((got = read(fileno(file_), buffer, sizeof buffer)) > 0) {
        if (write(STDERR_FILENO, buffer, static_cast<size_t>(got)) < 0) break;
      }
    }
    std::fclose(file_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // The real standard error, or -1 when nothing is captured.
  int SavedFd() const { return saved_; }
  // The file holding what was written, or -1.
  int CaptureFd() const { return file_ ? fileno(file_) : -1; }

 private:
  FILE* file_ = nullptr;
  int saved_ = -1;
};

// Owns the library's screen and the terminal's settings from before it; the destructor
// leaves the full-screen mode and puts the settings back on every way out.
class CursesSession {
 public:
  explicit CursesSession(const CallSite& site) {
    haveSettings_ = tcgetattr(STDOUT_FILENO, &settings_) == 0;
    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr) RaiseFailure(kRunTimeInitialization, site);
    set_term(screen_);
  }
  ~CursesSession() {
    DisarmCrashRestore();
    if (!cursorReset_.empty()) putp(cursorReset_.c_str());
    curs_set(1);
    endwin();
    delscreen(screen_);
    if (haveSettings_) tcsetattr(STDOUT_FILENO, TCSADRAIN, &settings_);
  }
  CursesSession(const CursesSession&) = delete;
  CursesSession& operator=(const CursesSession&) = delete;

  // The settings to restore, when they could be read.
  const termios* Settings() const { return haveSettings_ ? &settings_ : nullptr; }
  // Sets what puts the cursor style back at the end.
  void SetCursorReset(std::string reset) { cursorReset_ = std::move(reset); }

 private:
  SCREEN* screen_ = nullptr;
  termios settings_{};
  bool haveSettings_ = false;
  std::string cursorReset_;
};

// The part of the screen model last drawn, kept so a resize can redraw without the model.
struct Picture {
  std::array<std::string, Screen::kRows> rows;
  int row = 1;
  int column = 1;
  CursorShape cursor = CursorShape::kHidden;
};

class CursesTerminal : public Terminal {
 public:
  explicit CursesTerminal(const CallSite& site);
  void Present(Screen& screen) override;
  bool ReadKeys(KeyQueue& queue, bool wait) override;

 private:
  void SetModes(const CallSite& site);
  void ArmCrash();
  void LearnExtendedKeys();
  std::optional<KeyEvent> MapKey(int code) const;
  void Draw();
  void ShowCursor();
  void Resize();
  // Takes every key the library has; returns how many codes it gave.
  int TakeKeys(KeyQueue& queue, bool& pushed);

  bool keysFromTerminal_;
  bool utf8_;              // set up before the session: the library reads the locale
  StderrCapture capture_;  // declared before the session: restored after it
  CursesSession session_;
  std::string cursorStyle_;  // the Ss capability, or ""
  std::string crashReset_;
  std::map<int, KeyEvent> extendedKeys_;
  std::optional<ByteKeyReader> byteKeys_;
  Picture picture_;
  std::optional<uint64_t> drawnGeneration_;
  std::optional<CursorShape> shownCursor_;
  bool ended_ = false;
};

CursesTerminal::CursesTerminal(const CallSite& site)
    : keysFromTerminal_(isatty(STDIN_FILENO) == 1),
      // The library draws wide characters only in the user's character type locale;
      // the other categories stay "C" so nothing else in the program changes.
      utf8_((std::setlocale(LC_CTYPE, ""), LocaleIsUtf8())),
      session_(site) {
  SetModes(site);
  if (!keysFromTerminal_) byteKeys_.emplace(STDIN_FILENO, false);
  LearnExtendedKeys();
  ArmCrash();
}

void CursesTerminal::SetModes(const CallSite& site) {
  int mode = keysFromTerminal_ ? raw() : cbreak();
  if (mode == ERR) RaiseFailure(kRunTimeInitialization, site);
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(kEscapeDelayMs);
  typeahead(-1);
  curs_set(0);
  cursorStyle_ = Capability("Ss");
  std::string styleReset = Capability("Se");
  if (styleReset.empty() && !cursorStyle_.empty()) styleReset = tiparm(cursorStyle_.c_str(), 0);
  session_.SetCursorReset(styleReset);
  crashReset_ = WithoutPadding(styleReset + Capability("cnorm") + Capability("rmkx") +
                               Capability("sgr0") + Capability("rmcup"));
}

void CursesTerminal::ArmCrash() {
  CrashRestore restore;
  if (const termios* settings = session_.Settings()) {
    restore.ttyFd = STDOUT_FILENO;
    restore.settings = *settings;
  }
  restore.reset = crashReset_;
  restore.savedStderrFd = capture_.SavedFd();
  restore.captureFd = capture_.CaptureFd();
  ArmCrashRestore(restore);
}

void CursesTerminal::LearnExtendedKeys() {
  struct Named {
    const char* name;
    NamedKey key;
    unsigned modifiers;
  };
  // Suffix 2 is Shift, 3 Alt, 5 Ctrl in the names the terminal descriptions use.
  static constexpr Named kNames[] = {
      {"kUP", NamedKey::kUp, kModShift},    {"kDN", NamedKey::kDown, kModShift},
      {"kLFT5", NamedKey::kLeft, kModCtrl}, {"kRIT5", NamedKey::kRight, kModCtrl},
      {"kEND5", NamedKey::kEnd, kModCtrl},  {"kNXT5", NamedKey::kPgDn, kModCtrl},
      {"kHOM5", NamedKey::kHome, kModCtrl}, {"kPRV5", NamedKey::kPgUp, kModCtrl},
      {"kUP5", NamedKey::kUp, kModCtrl},    {"kDN5", NamedKey::kDown, kModCtrl},
      {"kIC5", NamedKey::kIns, kModCtrl},   {"kDC5", NamedKey::kDel, kModCtrl},
      {"kLFT3", NamedKey::kLeft, kModAlt},  {"kRIT3", NamedKey::kRight, kModAlt},
      {"kEND3", NamedKey::kEnd, kModAlt},   {"kNXT3", NamedKey::kPgDn, kModAlt},
      {"kHOM3", NamedKey::kHome, kModAlt},  {"kPRV3", NamedKey::kPgUp, kModAlt},
      {"kUP3", NamedKey::kUp, kModAlt},     {"kDN3", NamedKey::kDown, kModAlt},
      {"kIC3", NamedKey::kIns, kModAlt},    {"kDC3", NamedKey::kDel, kModAlt},
  };
  for (const Named& named : kNames) {
    std::string sequence = Capability(named.name);
    if (sequence.empty()) continue;
    int code = key_defined(sequence.c_str());
    if (code > 0) extendedKeys_.emplace(code, NamedKeyEvent(named.key, named.modifiers));
  }
}

std::optional<KeyEvent> CursesTerminal::MapKey(int code) const {
  if (code >= 0 && code <= 255) return TerminalByteKey(static_cast<uint8_t>(code));
  if (code >= KEY_F(1) && code <= KEY_F(63)) {
    // Twelve function keys per modifier: none, Shift, Ctrl, Ctrl-Shift, Alt, Alt-Shift.
    int n = code - KEY_F(1);
    static constexpr unsigned kModifiers[] = {0, kModShift, kModCtrl, kModCtrl, kModAlt, kModAlt};
    return NamedKeyEvent(static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + n % 12),
                         kModifiers[n / 12]);
  }
  switch (code) {
    case KEY_BACKSPACE:
      return KeyEvent::Character(8);
    case KEY_ENTER:
      return KeyEvent::Character(13);
    case KEY_BTAB:
      return KeyEvent::Extended(kScanShiftTab);
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND:
    case KEY_SHOME:
      return NamedKeyEvent(NamedKey::kHome);
    case KEY_UP:
      return NamedKeyEvent(NamedKey::kUp);
    case KEY_PPAGE:
    case KEY_A3:
    case KEY_SPREVIOUS:
      return NamedKeyEvent(NamedKey::kPgUp);
    case KEY_LEFT:
    case KEY_SLEFT:
      return NamedKeyEvent(NamedKey::kLeft);
    case KEY_RIGHT:
    case KEY_SRIGHT:
      return NamedKeyEvent(NamedKey::kRight);
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT:
    case KEY_SEND:
      return NamedKeyEvent(NamedKey::kEnd);
    case KEY_DOWN:
      return NamedKeyEvent(NamedKey::kDown);
    case KEY_NPAGE:
    case KEY_C3:
    case KEY_SNEXT:
      return NamedKeyEvent(NamedKey::kPgDn);
    case KEY_IC:
    case KEY_SIC:
      return NamedKeyEvent(NamedKey::kIns);
    case KEY_DC:
    case KEY_SDC:
      return NamedKeyEvent(NamedKey::kDel);
    default:
      break;
  }
  if (auto found = extendedKeys_.find(code); found != extendedKeys_.end()) return found->second;
  return std::nullopt;  // KEY_RESIZE and keys without a counterpart
}

void CursesTerminal::Draw() {
  const int rows = std::min(Screen::kRows, LINES);
  const int columns = std::min(Screen::kColumns, COLS);
  werase(stdscr);
  for (int row = 0; row < rows; ++row) {
    std::u32string glyphs = RowGlyphs(picture_.rows[static_cast<size_t>(row)], utf8_);
    for (int column = 0; column < columns; ++column) {
      char32_t glyph = glyphs[static_cast<size_t>(column)];
      if (glyph == kCoveredColumn) continue;
      bool wide = static_cast<size_t>(column + 1) < glyphs.size() &&
                  glyphs[static_cast<size_t>(column + 1)] == kCoveredColumn;
      // A wide character cut by the terminal's right edge would not fit there.
      if (wide && column + 1 >= COLS) glyph = U' ';
      wchar_t text[2] = {static_cast<wchar_t>(glyph), 0};
      cchar_t cell;
      setcchar(&cell, text, A_NORMAL, 0, nullptr);
      mvadd_wch(row, column, &cell);  // the bottom-right cell reports ERR yet is drawn
    }
  }
  ShowCursor();
}

void CursesTerminal::ShowCursor() {
  // The pending-wrap column 81 shows the cursor on column 80.
  int row = picture_.row - 1;
  int column = std::min(picture_.column, Screen::kColumns) - 1;
  bool visible = picture_.cursor != CursorShape::kHidden && row < LINES && column < COLS;
  if (visible) wmove(stdscr, row, column);
  if (visible && shownCursor_ == picture_.cursor) return;
  if (!visible) {
    if (shownCursor_ != CursorShape::kHidden) curs_set(0);
    shownCursor_ = CursorShape::kHidden;
    return;
  }
  bool insert = picture_.cursor == CursorShape::kHalfBlock;
  if (curs_set(insert ? 2 : 1) == ERR) curs_set(1);
  if (!cursorStyle_.empty()) putp(tiparm(cursorStyle_.c_str(), insert ? 2 : 4));
  shownCursor_ = picture_.cursor;
}

void CursesTerminal::Resize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  Draw();
  clearok(curscr, TRUE);
  wrefresh(stdscr);
}

void CursesTerminal::Present(Screen& screen) {
  int beeps = std::min(screen.TakeBeeps(), kMostBeeps);
  const bool first = !drawnGeneration_;
  const bool resized = TakeResize();
  const bool changed = drawnGeneration_ != screen.Generation();
  if (changed) {
    for (int row = 1; row <= Screen::kRows; ++row) {
      picture_.rows[static_cast<size_t>(row - 1)] = screen.RowText(row);
    }
    picture_.row = screen.Row();
    picture_.column = screen.Column();
    picture_.cursor = screen.Cursor();
    drawnGeneration_ = screen.Generation();
  }
  if (first || resized) {
    Resize();
  } else if (changed) {
    Draw();
    wrefresh(stdscr);
  }
  for (int i = 0; i < beeps; ++i)
    beep();
}

int CursesTerminal::TakeKeys(KeyQueue& queue, bool& pushed) {
  int codes = 0;
  for (int code; (code = wgetch(stdscr)) != ERR;) {
    ++codes;
    if (code == KEY_RESIZE) continue;
    if (std::optional<KeyEvent> key = MapKey(code)) {
      queue.Push(*key);
      pushed = true;
    }
  }
  return codes;
}

bool CursesTerminal::ReadKeys(KeyQueue& queue, bool wait) {
  if (byteKeys_) return byteKeys_->ReadKeys(queue, wait, [this] { Resize(); });
  CheckTerminationSignal();
  if (ended_) return false;
  bool waited = false;
  bool ready = false;  // the last wait found the input ready
  int emptyReady = 0;  // times in a row ready input gave no code at all
  for (;;) {
    bool pushed = false;
    int codes = TakeKeys(queue, pushed);
    if (pushed) return true;
    emptyReady = codes == 0 && ready ? emptyReady + 1 : 0;
    // Ready input that gives nothing, twice over (once may be an interrupted read), is the
    // end of the input or a hang-up.
    if (emptyReady >= 2) {
      ended_ = true;
      return false;
    }
    if (waited && !wait) return true;
    InputWait result = WaitForInput(STDIN_FILENO, wait ? -1 : kPollIntervalMs);
    waited = true;
    ready = result == InputWait::kReady;
    if (result == InputWait::kResized) Resize();
  }
}

}  // namespace

std::unique_ptr<Terminal> OpenScreenTerminal(const CallSite& site) {
  return std::make_unique<CursesTerminal>(site);
}

}  // namespace qx
