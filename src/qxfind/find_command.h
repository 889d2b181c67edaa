// The command line of qxfind: which files of which catalogs to show, and how.
#pragma once

namespace qx {

// Runs qxfind with its arguments and gives its exit status: 0 when a file was found (or, for
// --help and --version, the answer written), 1 when none was, 2 after an error (a catalog that
// cannot be read or is not a catalog, a usage error, output that cannot be written).
int RunFind(int argc, const char* const* argv);

}  // namespace qx
