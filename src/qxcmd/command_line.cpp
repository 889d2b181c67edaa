#include "qxcmd/command_line.h"

#include <unistd.h>

#include <memory>
#include <new>
#include <optional>
#include <string>

#include "base/standard_options.h"
#include "base/text.h"
#include "qxcmd/command_session.h"
#include "qxcmd/dir_listing.h"
#include "qxcmd/directory_reader.h"
#include "qxcmd/output_sink.h"
#include "qxcmd/redirection_target.h"

namespace qx {
namespace {

// A redirected listing going into its file, which a listing that is not whole leaves as it
// was before.
class FileListing final : public ListingSink {
 public:
  // Opens the file; false when it cannot be a listing's file.
  bool Open(const std::string& name, bool append) {
    if (!target_.Open(name, append)) return false;
    out_.emplace(target_.Fd());
    return true;
  }
  void Write(std::string_view text) override { out_->Write(text); }
  bool Flush() override { return out_->Flush(); }
  int Error() const override { return out_->Error(); }
  int Close() override { return target_.Close(); }
  void Discard() override {
    out_.reset();
    target_.Discard();
  }

 private:
  RedirectionTarget target_;
  std::optional<OutputSink> out_;
};

// The redirection targets of the program: files of the current directory.
class RedirectionFiles final : public ListingFiles {
 public:
  std::unique_ptr<ListingSink> Open(std::string_view name, Redirection redirection) override {
    auto listing = std::make_unique<FileListing>();
    if (!listing->Open(std::string(name), redirection == Redirection::kAppend)) return nullptr;
    return listing;
  }
};

// The program's own texts are for a person at a Linux terminal, so unlike the messages
// of a command they end their lines with a bare line feed.
constexpr std::string_view kUsage =
    "Usage: qxcmd /C COMMAND\n"
    "Runs one command and exits. The command: DIR [d:][path] [> file | >> file]\n"
    "Try 'qxcmd --help' for more.\n";

constexpr std::string_view kHelp =
    "Usage: qxcmd /C COMMAND\n"
    "       qxcmd --help | --version\n"
    "\n"
    "Runs one command and exits; qxcat runs it to list each directory of a disk.\n"
    "The command: DIR [d:][path] [> file | >> file]\n"
    "\n"
    "A drive letter L stands for the place in QXCMD_DRIVE_L, or else for the entry\n"
    "l: in the drives folder $QXCMD_DRIVES (by default ~/.config/qxcmd/drives).\n"
    "A place is a directory, or a block device standing for where it is mounted.\n"
    "QXCMD_LABEL_L sets the volume label.\n"
    "\n"
    "Exit status: 0 done, 1 after a message, 2 usage error. See qxcmd(1).\n";

// The line that names what is wrong with a command line that does not start with "/C": no
// argument at all, or the first one that is not "/C", or the one after a standard option.
std::string UsageErrorOf(int argc, const char* const* argv) {
  if (argc < 2) return "qxcmd: no command given\n";
  std::string_view first = argv[1];
  std::string_view wrong = IsStandardOption(first) && argc > 2 ? argv[2] : first;
  return "qxcmd: unexpected argument '" + std::string(wrong) + "'\n";
}

}  // namespace

int RunCommandText(std::string_view text, int outFd, int errFd) {
  CommandSession session;
  RedirectionFiles files;
  OutputSink out(outFd);
  OutputSink err(errFd);
  try {
    return session.Run(text, files, out, err);
  } catch (const std::bad_alloc&) {
    // Written without anything more to allocate; the listing was taken back.
    constexpr std::string_view kMessage = "Insufficient memory\r\n";
    [[maybe_unused]] ssize_t written = ::write(errFd, kMessage.data(), kMessage.size());
    return 1;
  } catch (const TooManyOpenFiles&) {
    err.Write("Too many open files\r\n");
    err.Flush();
    return 1;
  }
}

int RunInterpreter(int argc, const char* const* argv) {
  if (std::optional<int> answered = AnswerStandardOption(argc, argv, {"qxcmd", kHelp, 1}))
    return *answered;
  std::string_view first = argc >= 2 ? argv[1] : "";
  if (argc < 2 || !EqualIgnoringCase(first, "/C")) {
    OutputSink err(STDERR_FILENO);
    err.Write(UsageErrorOf(argc, argv));
    err.Write(kUsage);
    return 2;
  }
  std::string text;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) text += ' ';
    text += argv[i];
  }
  return RunCommandText(text, STDOUT_FILENO, STDERR_FILENO);
}

}  // namespace qx
