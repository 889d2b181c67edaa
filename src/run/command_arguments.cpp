#include "run/command_arguments.h"

#include <unistd.h>

#include <string>
#include <string_view>

#include "base/write_all.h"

#ifndef QX_VERSION
#error "QX_VERSION must be defined by the build"
#endif

namespace qx {
namespace {

constexpr std::string_view kHelp =
    "Usage: qxcat\n"
    "       qxcat -h | --help | --version\n"
    "\n"
    "Catalogues removable disks, one after another, into Catalog.txt in the current\n"
    "directory. The dialogue asks for the drive letter, whether to comment each file\n"
    "and each disk, and the catalog's title; then it takes disk after disk.\n"
    "\n"
    "Give the drive letter a place first, for example:\n"
    "  QXCMD_DRIVE_A=/media/usb qxcat\n"
    "  mkdir -p ~/.config/qxcmd/drives\n"
    "  ln -s /dev/disk/by-label/STICK ~/.config/qxcmd/drives/a:\n"
    "\n"
    "When standard input is not a terminal its bytes are the keys:\n"
    "  printf 'annMy disks\\n n' | QXCMD_DRIVE_A=/media/usb qxcat\n"
    "\n"
    "See qxcat(1) for the dialogue, the catalog, the messages and the exit statuses.\n";

constexpr std::string_view kVersion = "qxcat (Quindle Catalog) " QX_VERSION "\n";

constexpr std::string_view kShortUsage = "Usage: qxcat [-h | --help | --version]\n";

// A requested answer that cannot be written (a closed or full standard output) must not
// pass for a successful one.
int Answer(std::string_view text) {
  if (WriteAll(STDOUT_FILENO, text)) return 0;
  WriteAll(STDERR_FILENO, "qxcat: cannot write to standard output\n");
  return 1;
}

bool IsHelp(std::string_view argument) {
  return argument == "--help" || argument == "-h";
}

bool IsKnownOption(std::string_view argument) {
  return IsHelp(argument) || argument == "--version";
}

}  // namespace

std::optional<int> HandleCommandArguments(int argc, const char* const* argv) {
  if (argc < 2) return std::nullopt;
  std::string_view first = argv[1];
  if (argc == 2 && IsHelp(first)) return Answer(kHelp);
  if (argc == 2 && first == "--version") return Answer(kVersion);
  // Each option stands alone; the first argument that is not one, or the second argument
  // after one, is the one named.
  std::string_view wrong = IsKnownOption(first) ? argv[2] : first;
  std::string message = "qxcat: unexpected argument '" + std::string(wrong) + "'\n";
  message += kShortUsage;
  WriteAll(STDERR_FILENO, message);
  return 2;
}

}  // namespace qx
