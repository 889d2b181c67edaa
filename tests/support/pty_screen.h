// A real program running in a pseudo-terminal, watched through a real terminal emulator.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_paths.h"

struct VTerm;
struct VTermScreen;

namespace qx::test {

// The bytes an xterm sends for the keys the tests press, with the keypad in the application
// mode that a full-screen program switches it to (cursor keys as ESC O x).
namespace Keys {
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kEscape = "\x1b";
inline constexpr std::string_view kBackspace = "\x7f";
inline constexpr std::string_view kTab = "\t";
inline constexpr std::string_view kShiftTab = "\x1b[Z";
inline constexpr std::string_view kCtrlC = "\x03";
inline constexpr std::string_view kUp = "\x1bOA";
inline constexpr std::string_view kDown = "\x1bOB";
inline constexpr std::string_view kRight = "\x1bOC";
inline constexpr std::string_view kLeft = "\x1bOD";
inline constexpr std::string_view kHome = "\x1bOH";
inline constexpr std::string_view kEnd = "\x1bOF";
inline constexpr std::string_view kCtrlRight = "\x1b[1;5C";
inline constexpr std::string_view kCtrlLeft = "\x1b[1;5D";
inline constexpr std::string_view kCtrlHome = "\x1b[1;5H";
inline constexpr std::string_view kCtrlEnd = "\x1b[1;5F";
inline constexpr std::string_view kCtrlPageDown = "\x1b[6;5~";
inline constexpr std::string_view kInsert = "\x1b[2~";
inline constexpr std::string_view kDelete = "\x1b[3~";
inline constexpr std::string_view kPageUp = "\x1b[5~";
inline constexpr std::string_view kPageDown = "\x1b[6~";
inline constexpr std::string_view kF1 = "\x1bOP";
inline constexpr std::string_view kF2 = "\x1bOQ";
inline constexpr std::string_view kF3 = "\x1bOR";
inline constexpr std::string_view kF4 = "\x1bOS";
inline constexpr std::string_view kF5 = "\x1b[15~";
inline constexpr std::string_view kF6 = "\x1b[17~";
inline constexpr std::string_view kF7 = "\x1b[18~";
inline constexpr std::string_view kF8 = "\x1b[19~";
inline constexpr std::string_view kF9 = "\x1b[20~";
inline constexpr std::string_view kF10 = "\x1b[21~";
inline constexpr std::string_view kF11 = "\x1b[23~";
inline constexpr std::string_view kF12 = "\x1b[24~";
}  // namespace Keys

// How long the waiting calls wait unless told otherwise.
inline constexpr std::chrono::milliseconds kDefaultWait{10000};

// What the program is started with besides its path and arguments.
struct StartOptions {
  // Variables set in the program's environment over the inherited ones and the defaults
  // TERM=xterm-256color, LANG=C.UTF-8 and LC_ALL=C.UTF-8.
  std::map<std::string, std::string> env;
  // The program's working directory; empty keeps the test's own.
  std::string workDir;
  // The terminal's size in rows.
  int rows = 25;
  // The terminal's size in columns.
  int cols = 80;
};

// A screen position, both counted from 1.
struct ScreenPos {
  int row = 0;
  int col = 0;
  bool operator==(const ScreenPos&) const = default;
};

// The shapes the emulated terminal can give its cursor.
enum class CursorShape { kBlock, kUnderline, kBar };

// One program in a pseudo-terminal whose output is fed into an emulated xterm screen.
// The program must be started once; the destructor kills and reaps it if it still runs.
class PtyScreen {
 public:
  // Tests on a screen pass this to WaitFor.
  using Predicate = std::function<bool(const PtyScreen&)>;

  PtyScreen();
  ~PtyScreen();
  PtyScreen(const PtyScreen&) = delete;
  PtyScreen& operator=(const PtyScreen&) = delete;

  // Starts the program at path with args as argv[1...]; false (with a test failure) if it
  // cannot be started.
  bool Start(const std::string& path, const std::vector<std::string>& args,
             const StartOptions& options = {});

  // Types bytes at the keyboard; false (with a test failure) if they could not all be sent.
  bool Send(std::string_view bytes);

  // Waits up to timeout for output, feeds what arrived to the screen; true if any arrived.
  bool Pump(std::chrono::milliseconds timeout);

  // The text of row (from 1) as UTF-8, one character per cell, trailing blanks removed.
  std::string RowText(int row) const;

  // The column (from 1) where text first starts in row, or 0 if the row does not hold it.
  int ColumnOf(int row, std::string_view text) const;

  // All rows, numbered, with the cursor's state, for failure messages.
  std::string Dump() const;

  // The cursor position.
  ScreenPos Cursor() const;

  // Whether the program has the cursor shown.
  bool CursorVisible() const { return cursorVisible_; }

  // The cursor's shape as the program last set it; a block until it does.
  CursorShape Shape() const { return cursorShape_; }

  // The number n of the last cursor style "ESC [ n SP q" the program sent (0 puts back the
  // terminal's default), or -1 when it sent none. The emulator's own idea of the shape goes
  // back with the cursor saved before the alternate screen, which a real terminal keeps.
  int LastCursorStyle() const { return lastCursorStyle_; }

  // Whether the program has switched to the alternate screen (as full-screen programs do).
  bool AltScreen() const { return altScreen_; }

  // How often the program has rung the bell.
  int Bells() const { return bells_; }

  // The screen's size in rows.
  int Rows() const { return rows_; }

  // The screen's size in columns.
  int Cols() const { return cols_; }

  // Pumps output until predicate holds; false if it still fails after timeout or once the
  // program has closed the terminal.
  bool WaitFor(const Predicate& predicate, std::chrono::milliseconds timeout = kDefaultWait);

  // Reads output until none has come for quiet (or timeout has passed), so that the screen
  // shows what the program drew before it settled down to wait; false on timeout.
  bool Settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(300),
              std::chrono::milliseconds timeout = kDefaultWait);

  // Waits until row (from 1) reads exactly text.
  bool WaitForRow(int row, std::string_view text, std::chrono::milliseconds timeout = kDefaultWait);

  // Waits until text shows within some row.
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = kDefaultWait);

  // Gives the terminal a new size; the program gets SIGWINCH.
  void Resize(int rows, int cols);

  // Waits for the program to end, reading its output meanwhile; nothing on timeout.
  std::optional<ExitStatus> WaitExit(std::chrono::milliseconds timeout = kDefaultWait);

  // Whether the program has closed the terminal (it has ended, or closed it on purpose).
  bool Closed() const { return eof_; }

  // Sends signal to the program if it still runs.
  void Kill(int signal);

  // Sends signal to the terminal's foreground process group, as the terminal's own Ctrl-Z or
  // Ctrl-C would; for the program started under a job-control shell.
  void SignalForeground(int signal);

  // The program's process id, or -1 before start and after it has been reaped.
  pid_t Pid() const { return pid_; }

  // Whether the program has switched the keypad to its application mode (keypad Enter sends
  // ESC O M).
  bool KeypadApplicationMode() const;

  // Whether the program has switched the cursor keys to their application mode (Up sends
  // ESC O A).
  bool CursorKeysApplicationMode() const;

  // Whether the terminal echoes and edits lines itself (ECHO and ICANON), as a shell's
  // commands find it and a full-screen program turns off.
  bool LineMode() const;

  // Whether the program has asked for bracketed paste (a paste arrives between ESC [ 200 ~
  // and ESC [ 201 ~).
  bool BracketedPaste() const;

  // The bytes tmux sends for keypad Enter in the keypad's present mode: ESC O M in the
  // application mode, a line feed in the normal one (xterm would send a carriage return).
  std::string TmuxKeypadEnter() const;

 private:
  // Reads what the master holds now, without waiting; true if anything was read.
  bool ReadAvailable();
  // Notes the cursor styles among output bytes.
  void NoteCursorStyles(std::string_view bytes);
  // Writes the emulator's answers to terminal queries back to the program.
  void FlushAnswers();
  // Writes all of bytes to the master, reading output whenever writing would block.
  bool WriteAll(std::string_view bytes);
  // Reaps the program without waiting; true once it has ended.
  bool Reap();
  // The emulator's callbacks, which reach into the members below.
  friend struct EmulatorCallbacks;

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<ExitStatus> exit_;
  bool eof_ = false;
  bool cursorVisible_ = true;
  CursorShape cursorShape_ = CursorShape::kBlock;
  int lastCursorStyle_ = -1;
  std::string outputTail_;  // the end of the output read, where a style may be cut off
  bool altScreen_ = false;
  int bells_ = 0;
  int rows_ = 0;
  int cols_ = 0;
  std::string answers_;
};

}  // namespace qx::test
