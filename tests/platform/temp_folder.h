// The platform tests' scratch folder fixture and failure catcher, from the test kit, under the
// names the tests of the qx namespace use.
#pragma once

#include "support/failure_of.h"
#include "support/temp_folder_test.h"

namespace qx {

using test::TempFolderTest;

}  // namespace qx
