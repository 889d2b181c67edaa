#include "platform/program.h"

#include <unistd.h>

#include <memory>
#include <string>

#include "console/host_terminal.h"
#include "platform/failure_report.h"

namespace qx {
namespace {

// Writes all of bytes to a file descriptor, retrying short and interrupted writes.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

// Where the report goes. On a terminal it is written onto the screen model, outside the
// text window, and copied to standard output once the terminal is back to normal, since
// the full-screen display is gone by then; otherwise it goes to standard output at once.
class ReportOutput {
 public:
  ReportOutput(Console& console, bool onScreen) : console_(console), onScreen_(onScreen) {}

  void Write(std::string_view bytes) {
    if (bytes.empty()) return;
    if (!onScreen_) {
      WriteAll(STDOUT_FILENO, bytes);
      return;
    }
    Screen& screen = console_.GetScreen();
    // The report continues where the run stopped; widening the window moves the position
    // to its top, so the position is put back.
    const int row = screen.Row();
    const int column = screen.Column();
    screen.SetTextWindow(1, screen.FunctionKeyLineShown() ? Screen::kRows - 1 : Screen::kRows);
    screen.MoveTo(row, column);
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
      screen.WriteChar(static_cast<uint8_t>(bytes[i]));
    }
    pending_ += bytes;
  }

  // Called after the terminal has been restored.
  void Flush() {
    if (onScreen_) WriteAll(STDOUT_FILENO, pending_);
    pending_.clear();
  }

 private:
  Console& console_;
  bool onScreen_;
  std::string pending_;
};

bool WaitsForKey(uint16_t number) { return number != kNoFailure && number < 0x9800; }

// The key wait after a failure or a break: type-ahead is dropped and one key ends the run.
void KeyWait(Console& console, ReportOutput& output) {
  output.Write("\r\nHit any key to return to system");
  console.Present();
  usleep(200 * 1000);
  try {
    console.Keys().Clear();
    console.SingleKey();
  } catch (const RunEnding&) {
    // The input ended during the wait: there is nothing left to wait for.
  }
  output.Write("\r\n");
}

}  // namespace

int RunProgram(MainRoutine routine) {
  const bool stdinConsole = isatty(STDIN_FILENO) == 1;
  const bool stdoutConsole = isatty(STDOUT_FILENO) == 1;
  std::unique_ptr<Terminal> terminal;
  try {
    terminal = OpenHostTerminal();
  } catch (const RunEnding& ending) {
    WriteAll(STDOUT_FILENO, FailureReportText(ending));
    return 1;
  }
  Console console(*terminal);
  FileChannels files;
  ReportOutput output(console, stdoutConsole);
  RunEnding ending;
  try {
    routine(console, files);
  } catch (const RunEnding& raised) {
    ending = raised;
  }
  // A termination signal ends the run quietly: the catalog keeps what was printed.
  if (ending.signal == 0) output.Write(FailureReportText(ending));
  // A channel whose close fails is abandoned with its own report; the others still close.
  for (;;) {
    try {
      files.CloseAllFiles();
      break;
    } catch (const RunEnding& again) {
      ending = again;
      output.Write(FailureReportText(again));
    }
  }
  const bool waits = ending.signal == 0 && WaitsForKey(ending.number);
  if (waits && stdinConsole && stdoutConsole) KeyWait(console, output);
  console.Present();
  terminal.reset();
  output.Flush();
  return ending.signal != 0 ? 128 + ending.signal : 0;
}

}  // namespace qx
