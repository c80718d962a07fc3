// Reading a whole file the host keeps (the document, a checkpoint, resolv.conf, a sysctl, a
// /proc table) from a descriptor already open.
#pragma once

#include <cstddef>
#include <string>

namespace TknCtl::Linux::Kernel {

// Reads fd to its end, appending to text, then closes it. Returns 0, or the errno of the read
// that failed; EFBIG once text would grow past limit bytes.
int ReadToEnd(int fd, std::string& text, std::size_t limit = std::string::npos);

}  // namespace TknCtl::Linux::Kernel
