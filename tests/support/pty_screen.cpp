#include "support/pty_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "base/display_width.h"
#include "support/test_paths.h"

namespace qx::test {

// The emulator's hooks into the screen's state.
struct EmulatorCallbacks {
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<PtyScreen*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) self->altScreen_ = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORSHAPE) {
      self->cursorShape_ = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE
                               ? CursorShape::kUnderline
                           : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::kBar
                                                                              : CursorShape::kBlock;
    }
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<PtyScreen*>(user)->bells_;
    return 1;
  }
  static void Output(const char* bytes, size_t len, void* user) {
    static_cast<PtyScreen*>(user)->answers_.append(bytes, len);
  }
  // The bytes the emulated terminal would send for key in its present modes; they are not
  // sent to the program.
  static std::string KeyBytes(const PtyScreen& self, VTermKey key) {
    return Captured(self, [&] { vterm_keyboard_key(self.vt_, key, VTERM_MOD_NONE); });
  }
  // What the emulated terminal would send when a paste begins; nothing is sent.
  static std::string PasteStartBytes(const PtyScreen& self) {
    return Captured(self, [&] { vterm_keyboard_start_paste(self.vt_); });
  }
  // The bytes the emulator writes while press runs, kept from the program.
  static std::string Captured(const PtyScreen& self, const std::function<void()>& press) {
    if (self.vt_ == nullptr) return "";
    std::string bytes;
    vterm_output_set_callback(
        self.vt_,
        [](const char* data, size_t len, void* out) {
          static_cast<std::string*>(out)->append(data, len);
        },
        &bytes);
    press();
    vterm_output_set_callback(self.vt_, Output, const_cast<PtyScreen*>(&self));
    return bytes;
  }
};

namespace {

// The emulator's screen callbacks; the ones left out keep the emulator's own behaviour.
const VTermScreenCallbacks kScreenCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = EmulatorCallbacks::SetTermProp,
    .bell = EmulatorCallbacks::Bell,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};

// The text of row (from 0) of screen, one character per cell, blank cells as blanks. When
// byteColumns is given it receives, for every byte of the text, the column (from 1) of the
// cell that holds it; the right half of a wide character holds nothing.
std::string RowCells(const VTermScreen* screen, int row, int cols, std::vector<int>* byteColumns) {
  std::string text;
  for (int col = 0; col < cols; ++col) {
    VTermScreenCell cell;
    if (!vterm_screen_get_cell(screen, VTermPos{row, col}, &cell)) continue;
    if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;
    if (cell.chars[0] == 0) {
      text += ' ';
    } else {
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        AppendUtf8(text, cell.chars[i]);
      }
    }
    if (byteColumns != nullptr) byteColumns->resize(text.size(), col + 1);
  }
  return text;
}

// The child's side after the fork: only async-signal-safe calls until exec. On failure the
// errno goes to report, whose other end the parent reads (exec closes it on success).
[[noreturn]] void ExecChild(const char* path, char** argv, char** envp, const char* workDir,
                            int report) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig)
    signal(sig, SIG_DFL);
  int error = 0;
  if (*workDir != '\0' && chdir(workDir) != 0) {
    error = errno;
  } else {
    execve(path, argv, envp);
    error = errno;
  }
  ssize_t ignored = write(report, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

}  // namespace

PtyScreen::PtyScreen() = default;

PtyScreen::~PtyScreen() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    WaitForChild(pid_);
  }
  if (master_ >= 0) ::close(master_);
  if (vt_ != nullptr) vterm_free(vt_);
}

bool PtyScreen::Start(const std::string& path, const std::vector<std::string>& args,
                      const StartOptions& options) {
  if (vt_ != nullptr) {
    ADD_FAILURE() << "PtyScreen started twice";
    return false;
  }
  rows_ = options.rows;
  cols_ = options.cols;
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, EmulatorCallbacks::Output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);

  std::map<std::string, std::string> env = {
      {"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
  for (const auto& [name, value] : options.env)
    env[name] = value;
  std::vector<std::string> argStrings{path};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings = ChildEnvironment(env);
  std::vector<char*> argv = PointerList(argStrings);
  std::vector<char*> envp = PointerList(envStrings);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return false;
  }
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(cols_);
  pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0)
    ExecChild(path.c_str(), argv.data(), envp.data(), options.workDir.c_str(), report[1]);
  ::close(report[1]);
  if (pid_ < 0) {
    ::close(report[0]);
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return false;
  }
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

  int error = 0;
  ssize_t n;
  while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n > 0) {
    ADD_FAILURE() << "cannot start " << path << ": " << std::strerror(error);
    WaitExit();
    return false;
  }
  return true;
}

bool PtyScreen::ReadAvailable() {
  if (master_ < 0 || eof_) return false;
  bool any = false;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      vterm_input_write(vt_, buffer, static_cast<size_t>(n));
      NoteCursorStyles(std::string_view(buffer, static_cast<size_t>(n)));
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The master reads EIO once every holder of the terminal's other side has closed it.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) eof_ = true;
    break;
  }
  FlushAnswers();
  return any;
}

void PtyScreen::NoteCursorStyles(std::string_view bytes) {
  outputTail_.append(bytes);
  const std::string& tail = outputTail_;
  for (size_t at = tail.find("\x1b["); at != std::string::npos; at = tail.find("\x1b[", at + 1)) {
    size_t end = at + 2;
    int number = 0;
    while (end < tail.size() && tail[end] >= '0' && tail[end] <= '9') {
      number = std::min(number * 10 + (tail[end] - '0'), 9999);
      ++end;
    }
    if (end + 1 < tail.size() && tail[end] == ' ' && tail[end + 1] == 'q')
      lastCursorStyle_ = number;
  }
  // A style cut off by the read's end is at most a few bytes long; one seen again is harmless.
  outputTail_.erase(0, tail.size() > 8 ? tail.size() - 8 : 0);
}

void PtyScreen::FlushAnswers() {
  // Answers are a few bytes; a program that has ended no longer needs them.
  size_t done = 0;
  while (done < answers_.size() && !eof_) {
    ssize_t n = ::write(master_, answers_.data() + done, answers_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  answers_.clear();
}

bool PtyScreen::WriteAll(std::string_view bytes) {
  auto deadline = std::chrono::steady_clock::now() + kDefaultWait;
  while (!bytes.empty()) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // The program is not reading; keep its output flowing so that it can get to reading.
    int left = MillisLeft(deadline);
    if (left == 0) return false;
    pollfd ready{master_, POLLIN | POLLOUT, 0};
    if (::poll(&ready, 1, left) > 0 && (ready.revents & POLLIN)) ReadAvailable();
    if (eof_) return false;
  }
  return true;
}

bool PtyScreen::Send(std::string_view bytes) {
  if (master_ < 0 || !WriteAll(bytes)) {
    ADD_FAILURE() << "could not send " << bytes.size() << " bytes to the program\n" << Dump();
    return false;
  }
  return true;
}

bool PtyScreen::Pump(std::chrono::milliseconds timeout) {
  if (master_ < 0 || eof_) return false;
  pollfd ready{master_, POLLIN, 0};
  int rc = ::poll(&ready, 1, static_cast<int>(timeout.count()));
  if (rc <= 0) return false;
  return ReadAvailable() || eof_;
}

std::string PtyScreen::RowText(int row) const {
  std::string text = RowCells(screen_, row - 1, cols_, nullptr);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

int PtyScreen::ColumnOf(int row, std::string_view text) const {
  std::vector<int> byteColumns;
  std::string cells = RowCells(screen_, row - 1, cols_, &byteColumns);
  size_t at = cells.find(text);
  return at == std::string::npos || text.empty() ? 0 : byteColumns[at];
}

std::string PtyScreen::Dump() const {
  std::ostringstream out;
  ScreenPos cursor = Cursor();
  out << "screen " << rows_ << "x" << cols_ << ", cursor at row " << cursor.row << " column "
      << cursor.col << (cursorVisible_ ? " (visible)" : " (hidden)")
      << (altScreen_ ? ", alternate screen" : ", normal screen") << "\n";
  for (int row = 1; row <= rows_; ++row) {
    out << (row < 10 ? " " : "") << row << "|" << RowText(row) << "\n";
  }
  return out.str();
}

ScreenPos PtyScreen::Cursor() const {
  if (vt_ == nullptr) return {};
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.row + 1, pos.col + 1};
}

bool PtyScreen::WaitFor(const Predicate& predicate, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (predicate(*this)) return true;
    int left = MillisLeft(deadline);
    if (eof_ || left == 0) return false;
    Pump(std::chrono::milliseconds(left));
  }
}

bool PtyScreen::Settle(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!eof_) {
    int left = MillisLeft(deadline);
    if (left == 0) return false;
    if (!Pump(std::min(quiet, std::chrono::milliseconds(left)))) return MillisLeft(deadline) > 0;
  }
  return true;
}

bool PtyScreen::WaitForRow(int row, std::string_view text, std::chrono::milliseconds timeout) {
  return WaitFor([&](const PtyScreen& s) { return s.RowText(row) == text; }, timeout);
}

bool PtyScreen::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitFor(
      [&](const PtyScreen& s) {
        for (int row = 1; row <= s.Rows(); ++row) {
          if (s.RowText(row).find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeout);
}

void PtyScreen::Resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  // The kernel sends SIGWINCH to the terminal's foreground process group.
  if (master_ >= 0) ::ioctl(master_, TIOCSWINSZ, &size);
}

bool PtyScreen::Reap() {
  if (exit_) return true;
  if (pid_ <= 0) return false;
  exit_ = ReapIfEnded(pid_);
  if (!exit_) return false;
  pid_ = -1;
  return true;
}

std::optional<ExitStatus> PtyScreen::WaitExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!Reap()) {
    int left = MillisLeft(deadline);
    if (left == 0) return std::nullopt;
    // Once the terminal is closed there is nothing to read; the end follows shortly.
    if (eof_ || master_ < 0) {
      ::poll(nullptr, 0, std::min(left, 10));
    } else {
      Pump(std::chrono::milliseconds(std::min(left, 100)));
    }
  }
  ReadAvailable();  // what the program wrote just before its end
  return exit_;
}

bool PtyScreen::KeypadApplicationMode() const {
  return EmulatorCallbacks::KeyBytes(*this, VTERM_KEY_KP_ENTER) == "\x1bOM";
}

bool PtyScreen::CursorKeysApplicationMode() const {
  return EmulatorCallbacks::KeyBytes(*this, VTERM_KEY_UP) == "\x1bOA";
}

bool PtyScreen::LineMode() const {
  termios settings{};
  // On the master side the settings are those of the terminal the program has.
  if (master_ < 0 || ::tcgetattr(master_, &settings) != 0) return false;
  return (settings.c_lflag & ECHO) != 0 && (settings.c_lflag & ICANON) != 0;
}

bool PtyScreen::BracketedPaste() const {
  return !EmulatorCallbacks::PasteStartBytes(*this).empty();
}

std::string PtyScreen::TmuxKeypadEnter() const {
  return KeypadApplicationMode() ? "\x1bOM" : "\n";
}

void PtyScreen::Kill(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

void PtyScreen::SignalForeground(int signal) {
  pid_t group = master_ >= 0 ? ::tcgetpgrp(master_) : -1;
  if (group > 0) ::kill(-group, signal);
}

}  // namespace qx::test
