/*
 * The full-screen display, drawn with ncursesw. This is the only file that uses the library,
 * and the library only draws: it never reads the keyboard.
 *
 * Modes it relies on:
 *   raw input first      when keys come from the terminal, standard input is put in raw mode
 *                        (RawInputMode) before the library starts, since newterm already
 *                        turns off the conversion of Enter (CR) into a line feed; the bytes
 *                        that arrived before went through that conversion
 *   newterm(getenv TERM, stdout, stdin)  the display on standard output; an unknown terminal
 *                                        type makes newterm fail, which is a start-up failure
 *   raw()                when keys come from the terminal, the library's own idea of the
 *                        modes agrees with the raw input; cbreak() instead when keys come
 *                        from redirected input, so Ctrl-C there still interrupts
 *   noecho(), nonl()     nothing echoed, no newline mapping
 *   keypad(FALSE)        the library decodes no keys (and, never reading, sends no smkx)
 *   smkx / rmkx          written by the program itself: the keypad's application mode, in
 *                        which keypad Enter sends "ESC O M" instead of the line feed that
 *                        tmux sends in the normal mode, which is Ctrl-J; the key decoder
 *                        takes the sequences of both modes. A description without them
 *                        (linux) gets DECKPAM/DECKPNM ("ESC =", "ESC >"), except on the
 *                        Linux console itself, whose keypad Enter is a carriage return in
 *                        the normal mode and whose application keypad sends "ESC O S" for
 *                        minus, which is F4 elsewhere
 *   bracketed paste      BE / BD, else "ESC [ ? 2004 h" / "l": on for the whole run, so a
 *                        paste arrives marked; off at every ending and during a suspend
 *   no meta()            smm is not sent, so Alt keeps coming as Escape and the key
 *   typeahead(-1)        a redraw never looks at the input, which only the program reads
 *   curs_set(0/1/2)      hidden / underline (overwrite mode) / very visible (insert mode),
 *                        and the terminal's cursor style capability Ss, where it has one,
 *                        for an underline (4) or a block (2). screen and rxvt-unicode have
 *                        no Ss yet take its de-facto form "ESC [ n SP q" (tmux and rxvt-unicode
 *                        act on it, GNU screen passes over it); the Linux console would print
 *                        it, and keeps the shapes of cnorm and cvvis. Where the style is that
 *                        form, "ESC [ 0 SP q" puts back the user's own default shape (Se is a
 *                        steady block for xterm and tmux); otherwise Se, or Ss 0.
 *                        putp writes through the C library's buffer of stdout, apart from
 *                        the library's own output, so it is flushed at once
 *   cup                  a terminal without cursor addressing (dumb) cannot show the screen
 *                        and is a start-up failure
 *   SIGTSTP / SIGCONT    a suspend gives the shell the terminal as it was (the settings, the
 *                        modes above put back, the cursor on the bottom row); the continue
 *                        takes it again and the whole screen is redrawn, cursor included
 *   resizeterm()         after SIGWINCH, which the program's own handler notes (installed
 *                        before newterm, so the library does not install one)
 *
 * Drawing: the screen model is the only record of what is shown; every redraw copies it
 * whole. A row of cells is drawn as the characters its bytes make (LayOutRow): in a UTF-8
 * character type locale the cells of one UTF-8 character show it once, one column wide or two
 * (wcwidth), one of no width (a combining mark, a selector) in the cell of the one before it,
 * so a row may take fewer columns than its 80 cells and is blank after them; the
 * cursor stands where the character of its cell is shown. Elsewhere, and for bytes that make no
 * character, each cell shows one glyph. A terminal narrower than 80 columns or lower than 24
 * rows shows, centred, a notice of the size it needs instead of a cropped screen, until a
 * resize gives it enough; the run goes on meanwhile and keys still reach the dialogue. Of 24
 * rows, row 25 (nothing but the function-key line) is left out.
 *
 * Key mapping: the bytes read from standard input go to KeyReader, which decodes them with
 * KeyDecoder (the sequences of xterm, tmux, screen, the Linux console and rxvt, Alt as Escape
 * and a key sent together, a lone Escape after ESCDELAY or 100 ms, bracketed paste as pasted
 * keys, 127 as Backspace, 0 as Ctrl-2) by the times at which a thread of its own read them
 * when they come from the terminal, or takes them as they are from a redirected input. From
 * the terminal a line feed is Ctrl-J, except among the bytes typed before raw mode, where it
 * was Enter. The tables are in key_sequences.cpp.
 */
#include "terminal/terminal_backend.h"

#include <curses.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/is_terminal.h"
#include "terminal/key_reader.h"
#include "terminal/raw_input_mode.h"
#include "terminal/size_notice.h"
#include "terminal/terminal_glyphs.h"
#include "terminal/terminal_signals.h"

// term.h defines these as macros over the terminal description; they clash with C++ names.
#undef lines
#undef columns

namespace qx {

namespace {

constexpr int kMostBeeps = 8;  // more bells at once would only hold the terminal up
static_assert(ShownGlyph::kMostMarks + 1 <= CCHARW_MAX, "a glyph's cell must fit the library's");

// A string capability of the terminal description, or "" when it has none.
std::string Capability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

// Writes a capability now. putp goes through the C library's buffer of stdout, which the
// library's refresh does not flush: without the flush it would only reach the terminal at
// the program's end.
void WriteCapability(const char* value) {
  putp(value);
  std::fflush(stdout);
}

// The de-facto form of the cursor style that terminals without Ss may still take.
constexpr const char* kCursorStyleSequence = "\033[%p1%d q";

// Whether the terminal type is one that takes the cursor style without describing it.
bool TakesCursorStyle(std::string_view type) {
  return type.starts_with("screen") || type.starts_with("rxvt-unicode");
}

// Whether fd is a virtual console of the Linux kernel (which answers the keyboard ioctls).
bool IsLinuxConsole(int fd) {
  char type = 0;
  return ioctl(fd, KDGKBTYPE, &type) == 0;
}

// The capability name, or fallback when the description has none.
std::string CapabilityOr(const char* name, std::string fallback) {
  std::string value = Capability(name);
  return value.empty() ? fallback : value;
}

// The settings of the terminal on fd, or nothing when it has none.
std::optional<termios> SettingsOf(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return std::nullopt;
  return settings;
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
  // settings are those of standard output from before the program changed anything.
  CursesSession(const CallSite& site, std::optional<termios> settings) : settings_(settings) {
    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr) RaiseFailure(kRunTimeInitialization, site);
    set_term(screen_);
    // Without cursor addressing the screen cannot be drawn, only scrolled past.
    if (Capability("cup").empty()) {
      endwin();
      delscreen(screen_);
      RaiseFailure(kRunTimeInitialization, site);
    }
  }
  ~CursesSession() {
    DisarmSuspendModes();
    DisarmCrashRestore();
    if (!reset_.empty()) WriteCapability(reset_.c_str());
    curs_set(1);
    endwin();
    if (!afterEnd_.empty()) WriteCapability(afterEnd_.c_str());
    delscreen(screen_);
    if (settings_) tcsetattr(STDOUT_FILENO, TCSADRAIN, &*settings_);
  }
  CursesSession(const CursesSession&) = delete;
  CursesSession& operator=(const CursesSession&) = delete;

  // The settings to restore, when they could be read.
  const termios* Settings() const { return settings_ ? &*settings_ : nullptr; }
  // Sets what puts the cursor style and the keypad mode back at the end.
  void SetReset(std::string reset) { reset_ = std::move(reset); }
  // Sets what is written once the library has left the screen ("" for nothing).
  void SetAfterEnd(std::string bytes) { afterEnd_ = std::move(bytes); }

 private:
  SCREEN* screen_ = nullptr;
  std::optional<termios> settings_;
  std::string reset_;
  std::string afterEnd_;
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
  bool TypesUtf8() const override { return keysFromTerminal_ && utf8_; }

 private:
  void SetModes(const CallSite& site);
  void SetCursorStyle();
  void ArmCrash();
  void ArmSuspend();
  KeyReader OpenKeys();
  void Draw();
  void DrawSizeNotice();
  void ShowCursor(std::optional<int> column);
  void Resize();
  void NoteAfterEnd();

  bool keysFromTerminal_;
  bool utf8_;              // set up before the session: the library reads the locale
  StderrCapture capture_;  // declared before the session: restored after it
  std::optional<termios> outputSettings_;  // read before anything changes them
  std::optional<RawInputMode> rawInput_;   // set before the session starts, restored after
  CursesSession session_;
  KeyReader keys_;
  std::string cursorStyle_;  // the Ss capability or its de-facto form, or ""
  std::string styleReset_;   // puts back the terminal's own cursor shape
  std::string keypadOn_;
  std::string keypadOff_;
  std::string pasteOn_;
  std::string pasteOff_;
  std::string crashReset_;
  std::string suspendLeave_;
  std::string suspendEnter_;
  std::optional<termios> programSettings_;  // the settings once the modes are set
  Picture picture_;
  std::optional<uint64_t> drawnGeneration_;
  std::optional<CursorShape> shownCursor_;
};

CursesTerminal::CursesTerminal(const CallSite& site)
    : keysFromTerminal_(IsTerminal(STDIN_FILENO)),
      // The library draws wide characters only in the user's character type locale;
      // the other categories stay "C" so nothing else in the program changes.
      utf8_((std::setlocale(LC_CTYPE, ""), LocaleIsUtf8())),
      outputSettings_(SettingsOf(STDOUT_FILENO)),
      rawInput_(keysFromTerminal_ ? std::make_optional<RawInputMode>(STDIN_FILENO, site)
                                  : std::nullopt),
      session_(site, outputSettings_),
      keys_(OpenKeys()) {
  SetModes(site);
  ArmCrash();
  ArmSuspend();
}

KeyReader CursesTerminal::OpenKeys() {
  if (!rawInput_) return KeyReader::Redirected(STDIN_FILENO);
  return KeyReader::FromTerminal(STDIN_FILENO, utf8_, rawInput_->ConvertedBytes());
}

void CursesTerminal::SetModes(const CallSite& site) {
  int mode = keysFromTerminal_ ? raw() : cbreak();
  if (mode == ERR) RaiseFailure(kRunTimeInitialization, site);
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  typeahead(-1);
  curs_set(0);
  SetCursorStyle();
  // The keypad's application mode makes keypad Enter send "ESC O M" rather than the line feed
  // that is Ctrl-J; the decoder takes the keys of both modes.
  const bool describedKeypad = !Capability("smkx").empty();
  if (describedKeypad || !IsLinuxConsole(STDOUT_FILENO)) {
    keypadOn_ = CapabilityOr("smkx", "\033=");
    keypadOff_ = CapabilityOr("rmkx", "\033>");
  }
  // A paste matters only where the keys come from the terminal.
  if (keysFromTerminal_) {
    pasteOn_ = CapabilityOr("BE", "\033[?2004h");
    pasteOff_ = CapabilityOr("BD", "\033[?2004l");
  }
  WriteCapability((keypadOn_ + pasteOn_).c_str());
  session_.SetReset(styleReset_ + keypadOff_ + pasteOff_);
  crashReset_ = WithoutPadding(styleReset_ + keypadOff_ + pasteOff_ + Capability("cnorm") +
                               Capability("sgr0") + Capability("rmcup"));
  programSettings_ = SettingsOf(STDOUT_FILENO);
}

void CursesTerminal::SetCursorStyle() {
  cursorStyle_ = Capability("Ss");
  if (cursorStyle_.empty() && TakesCursorStyle(termname())) cursorStyle_ = kCursorStyleSequence;
  if (cursorStyle_ == kCursorStyleSequence) {
    styleReset_ = tiparm(cursorStyle_.c_str(), 0);
  } else {
    styleReset_ = Capability("Se");
    if (styleReset_.empty() && !cursorStyle_.empty()) styleReset_ = tiparm(cursorStyle_.c_str(), 0);
  }
}

// The bytes of a suspend depend on the size (the cursor goes to the bottom row), so they are
// made again after every resize.
void CursesTerminal::ArmSuspend() {
  const termios* shell = session_.Settings();
  if (shell == nullptr || !programSettings_) return;
  std::string bottom;
  if (const std::string cup = Capability("cup"); !cup.empty())
    bottom = tiparm(cup.c_str(), std::max(LINES - 1, 0), 0);
  suspendLeave_ = WithoutPadding(styleReset_ + keypadOff_ + pasteOff_ + Capability("cnorm") +
                                 Capability("sgr0") + bottom + Capability("rmcup"));
  suspendEnter_ = WithoutPadding(Capability("smcup") + keypadOn_ + pasteOn_);
  ArmSuspendModes({STDOUT_FILENO, *shell, *programSettings_, suspendLeave_, suspendEnter_});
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

void CursesTerminal::Draw() {
  werase(stdscr);
  if (TooSmall(LINES, COLS)) {
    DrawSizeNotice();
    ShowCursor(std::nullopt);
    return;
  }
  // The window was erased, so a row narrower than the terminal is blank to its end.
  const int rows = std::min(Screen::kRows, LINES);
  std::optional<int> cursorColumn;
  for (int row = 0; row < rows; ++row) {
    ShownRow shown = LayOutRow(picture_.rows[static_cast<size_t>(row)], utf8_);
    for (const ShownGlyph& glyph : shown.glyphs) {
      // The character, then the zero-width ones drawn in its cell; the library takes up to
      // five in all (CCHARW_MAX).
      wchar_t text[ShownGlyph::kMostMarks + 2] = {static_cast<wchar_t>(glyph.character)};
      for (size_t i = 0; i < ShownGlyph::kMostMarks; ++i)
        text[i + 1] = static_cast<wchar_t>(glyph.marks[i]);
      cchar_t cell;
      setcchar(&cell, text, A_NORMAL, 0, nullptr);
      mvadd_wch(row, glyph.column, &cell);  // the bottom-right cell reports ERR yet is drawn
    }
    // The cursor stands on the character that shows its cell; the pending-wrap column 81
    // shows it on column 80.
    if (row == picture_.row - 1) {
      const int cell = std::min(picture_.column, Screen::kColumns) - 1;
      cursorColumn = shown.cellColumns[static_cast<size_t>(cell)];
    }
  }
  ShowCursor(cursorColumn);
}

void CursesTerminal::DrawSizeNotice() {
  const std::vector<std::string> lines = SizeNotice(LINES, COLS);
  const int top = std::max(0, (LINES - static_cast<int>(lines.size())) / 2);
  for (size_t i = 0; i < lines.size() && top + static_cast<int>(i) < LINES; ++i) {
    const int length = static_cast<int>(lines[i].size());
    mvaddnstr(top + static_cast<int>(i), std::max(0, (COLS - length) / 2), lines[i].c_str(),
              length);
  }
}

void CursesTerminal::ShowCursor(std::optional<int> column) {
  const int row = picture_.row - 1;
  const bool visible = picture_.cursor != CursorShape::kHidden && column && row < LINES;
  if (visible) wmove(stdscr, row, *column);
  if (visible && shownCursor_ == picture_.cursor) return;
  if (!visible) {
    if (shownCursor_ != CursorShape::kHidden) curs_set(0);
    shownCursor_ = CursorShape::kHidden;
    return;
  }
  bool insert = picture_.cursor == CursorShape::kHalfBlock;
  if (curs_set(insert ? 2 : 1) == ERR) curs_set(1);
  if (!cursorStyle_.empty()) WriteCapability(tiparm(cursorStyle_.c_str(), insert ? 2 : 4));
  shownCursor_ = picture_.cursor;
}

void CursesTerminal::Resize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  ArmSuspend();
  if (TakeResume()) {
    // The shell had the terminal: the cursor's visibility and shape are sent again. The
    // library sends nothing for the visibility it believes is shown, so it goes through 1 and
    // 0 to hidden, and ShowCursor shows it from there.
    curs_set(1);
    curs_set(0);
    shownCursor_ = CursorShape::kHidden;
  }
  Draw();
  clearok(curscr, TRUE);
  wrefresh(stdscr);
}

// Without an alternate screen what the run showed stays in view after it, and the library
// leaves the cursor on the bottom row. A screen left cleared, as the normal end leaves it,
// gets the cursor at its top left instead, where the shell's prompt then comes.
void CursesTerminal::NoteAfterEnd() {
  const bool blank = std::all_of(picture_.rows.begin(), picture_.rows.end(), [](const auto& row) {
    return row.find_first_not_of(' ') == std::string::npos;
  });
  const bool keepsScreen = Capability("rmcup").empty();
  session_.SetAfterEnd(blank && keepsScreen ? tiparm(Capability("cup").c_str(), 0, 0) : "");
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
    NoteAfterEnd();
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

bool CursesTerminal::ReadKeys(KeyQueue& queue, bool wait) {
  return keys_.ReadKeys(queue, wait, [this] { Resize(); });
}

}  // namespace

std::unique_ptr<Terminal> OpenScreenTerminal(const CallSite& site) {
  return std::make_unique<CursesTerminal>(site);
}

}  // namespace qx
