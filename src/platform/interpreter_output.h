// The command interpreter's output shown on the screen, a spawned interpreter's and the
// built-in one's alike.
#pragma once

#include <string_view>

#include "console/screen.h"

namespace qx {

// Shows the interpreter's output on the screen as a console would: CR LF, CR and LF each end
// a line; afterCr carries a CR at the end of one piece of output over to the next.
void ShowOutput(Screen& screen, std::string_view bytes, bool& afterCr);

}  // namespace qx
