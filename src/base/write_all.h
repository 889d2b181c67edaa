// Writing a whole buffer to a descriptor.
#pragma once

#include <string_view>

namespace qx {

// Writes all of bytes to fd, retrying short and interrupted writes; gives 0, or the errno of
// the write that was refused (EIO when it wrote nothing without saying why).
int WriteAll(int fd, std::string_view bytes);

}  // namespace qx
