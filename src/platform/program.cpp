#include "platform/program.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "base/is_terminal.h"
#include "base/termination.h"
#include "base/write_all.h"
#include "platform/failure_report.h"
#include "platform/host_path.h"

namespace qx {
namespace {

// The pause before the key wait, so that a key already on its way is not taken for the
// answer.
constexpr useconds_t kKeyWaitPauseUs = 200 * 1000;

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

// Runs the main routine until it ends; an exhausted heap is the failure "Out of memory",
// so that it too closes the channels with their buffered lines.
RunEnding RunMainRoutine(MainRoutine routine, Console& console, FileChannels& files) {
  try {
    routine(console, files);
  } catch (const RunEnding& raised) {
    return raised;
  } catch (const std::bad_alloc&) {
    return RunEnding{kOutOfMemory, LocationOf(CallSite::current())};
  }
  return RunEnding{};
}

// Closes every channel. A close that fails has abandoned its channel; its failure is
// reported and becomes the ending, and the closing starts again with the channels left.
RunEnding CloseEveryChannel(FileChannels& files, ReportOutput& output, RunEnding ending) {
  for (;;) {
    try {
      files.CloseAllFiles();
      return ending;
    } catch (const RunEnding& again) {
      ending = again;
      output.Write(FailureReportText(again));
    }
  }
}

// The key wait after a failure or a break: the type-ahead is dropped and one key ends the run.
// Gives the signal that ended the wait instead, or 0.
int KeyWait(Console& console, ReportOutput& output) {
  output.Write("\r\nHit any key to return to system");
  console.Present();
  usleep(kKeyWaitPauseUs);
  int signal = 0;
  try {
    console.DropTypeAhead();
    console.SingleKey();
  } catch (const RunEnding& ended) {
    // The input ended, or a signal came, during the wait: there is nothing left to wait for.
    signal = ended.signal;
  }
  output.Write("\r\n");
  return signal;
}

// Gives each of standard input, output and error that is closed /dev/null. Otherwise the
// first descriptor the program opens takes its place: the wake-up pipe as standard input
// would never end, and a catalog as standard error would take in messages.
void OpenMissingStandardDescriptors() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower ones are open, so the open takes this one.
    int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// The lines kept by SayAtEnd.
std::string& LinesForTheEnd() {
  static std::string lines;
  return lines;
}

}  // namespace

void SayAtEnd(std::string_view line) {
  LinesForTheEnd().append(line).append("\n");
}

int RunProgram(MainRoutine routine, TerminalOpener openTerminal) {
  // Before anything opens a descriptor of its own.
  OpenMissingStandardDescriptors();
  // A reader of standard output that goes away (qxcat | head) must not kill the run before
  // the ending has written out the catalog: the write fails instead, and is let go.
  std::signal(SIGPIPE, SIG_IGN);
  // A catalog that outgrows the file size limit is a full disk (EFBIG), reported as such,
  // rather than a death by SIGXFSZ with a line cut short.
  std::signal(SIGXFSZ, SIG_IGN);
  const bool stdinConsole = IsTerminal(STDIN_FILENO);
  const bool stdoutConsole = IsTerminal(STDOUT_FILENO);
  std::unique_ptr<Terminal> terminal;
  try {
    terminal = openTerminal(CallSite::current());
  } catch (const RunEnding& ending) {
    // The terminal was never set up, so there is nothing to put back and no key to wait for.
    WriteAll(STDOUT_FILENO, FailureReportText(ending));
    return ExitStatusOf(ending);
  }
  Console console(*terminal);
  // Every name of the run is in the folder it started in.
  WorkingFolderPin workingFolder;
  FileChannels files;
  ReportOutput output(console, stdoutConsole);
  RunEnding ending = RunMainRoutine(routine, console, files);
  // Where nothing is drawn, what the screen shows of a failure (the interpreter's message, the
  // question that was not answered) would be lost; it goes to standard error before the report.
  if (!stdoutConsole && ending.signal == 0 && ending.number != kNoFailure &&
      ending.number != kBreak)
    WriteAll(STDERR_FILENO, ShownTextWindow(console.GetScreen()));
  // A termination signal ends the run quietly: the catalog keeps what was printed.
  output.Write(FailureReportText(ending.signal != 0 ? RunEnding{} : ending));
  ending = CloseEveryChannel(files, output, ending);
  // Once a termination signal has come nobody is left to answer, or nobody wants to.
  const bool signalled = PendingTerminationSignal() != 0;
  if (EndingWaitsForKey(ending) && !signalled && stdinConsole && stdoutConsole) {
    // A signal during the wait ends the program as a signal does anywhere else.
    if (int signal = KeyWait(console, output); signal != 0)
      ending = RunEnding{kNoFailure, {}, signal};
  }
  console.Present();
  terminal.reset();
  output.Flush();
  WriteAll(STDERR_FILENO, LinesForTheEnd());
  return ExitStatusOf(ending);
}

}  // namespace qx
