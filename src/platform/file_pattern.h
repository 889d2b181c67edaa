// File name patterns with "*" and "?", matched as the system matches file names.
#pragma once

#include <string_view>

namespace qx {

// Whether name matches pattern the way the system matches file names: without regard to
// case, "*" taking the rest of the name part or of the extension part, "?" any one
// character (or none at the end of a part).
bool MatchesPattern(std::string_view pattern, std::string_view name);

}  // namespace qx
