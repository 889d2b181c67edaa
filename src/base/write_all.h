// Writing a whole buffer to a descriptor.
#pragma once

#include <string_view>

namespace qx {

// Writes all of bytes to fd, retrying short and interrupted writes; false when it is refused.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace qx
