/*
 * Sorts the command line into three outcomes: run the dialogue, answer a standard option, or
 * refuse with a usage error. An empty result lets main go on, with the flag choosing between
 * adding to a catalog and starting a new one; a number becomes the exit status at once.
 */
#include "run/command_arguments.h"

#include <unistd.h>

#include <string>
#include <string_view>

#include "base/standard_options.h"
#include "base/write_all.h"

namespace qx {
namespace {

// The sample keys follow the order of the questions and must change with it: "a" the drive, "n"
// and "n" the two comment questions, "My disks" and the line end the title, the blank starts disk
// 1, and the last "n" declines another.
constexpr std::string_view kHelp =
    "Usage: qxcat [-a | --add]\n"
    "       qxcat -h | --help | --version\n"
    "\n"
    "Catalogues removable disks, one after another, into Catalog.txt in the current\n"
    "directory. The dialogue asks for the drive letter, whether to comment each file\n"
    "and each disk, and the catalog's title; then it takes disk after disk.\n"
    "With -a (--add) the disks go on the end of the Catalog.txt there, numbered on\n"
    "under its title, which is not asked; the catalog before is kept as Catalog.bak.\n"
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

constexpr std::string_view kShortUsage = "Usage: qxcat [-a | --add | -h | --help | --version]\n";

bool IsAddOption(std::string_view argument) {
  return argument == "-a" || argument == "--add";
}

}  // namespace

std::optional<int> HandleCommandArguments(int argc, const char* const* argv, bool& addToCatalog) {
  addToCatalog = false;
  if (argc < 2) return std::nullopt;
  // Only a lone option counts, so "-a -a" falls through to the usage error.
  if (argc == 2 && IsAddOption(argv[1])) {
    addToCatalog = true;
    return std::nullopt;
  }
  if (std::optional<int> answered = AnswerStandardOption(argc, argv, {"qxcat", kHelp, 1}))
    return answered;
  // With "--add x" and with "x --add" alike, "x" is named. Reading argv[2] relies on a lone option
  // having returned above.
  std::string_view first = argv[1];
  // Each option stands alone; the first argument that is not one, or the second argument
  // after one, is the one named.
  std::string_view wrong = IsStandardOption(first) || IsAddOption(first) ? argv[2] : first;
  std::string message = "qxcat: unexpected argument '" + std::string(wrong) + "'\n";
  message += kShortUsage;
  WriteAll(STDERR_FILENO, message);
  return 2;
}

}  // namespace qx
