// The command line of qxcat. The dialogue takes one option, "--add" ("-a"); "--help" and
// "--version" are answered before the terminal is set up, so they work anywhere and leave it
// untouched.
#pragma once

#include <optional>

namespace qx {

// The exit status when the command line asks for anything but the dialogue: 0 after the
// usage ("--help") or the version ("--version") on standard output, 1 when that output could
// not be written, 2 after a usage error on standard error. Nothing when the dialogue is to run.
// `addToCatalog` tells whether the dialogue is to add disks to the folder's catalog.
std::optional<int> HandleCommandArguments(int argc, const char* const* argv, bool& addToCatalog);

}  // namespace qx
