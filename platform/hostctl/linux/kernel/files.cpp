#include "kernel/files.h"

#include <unistd.h>

#include <cerrno>

namespace TknCtl::Linux::Kernel {

int ReadToEnd(int fd, std::string& text, std::size_t limit) {
    char buffer[65536];
    int error = 0;
    while (true) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        if (static_cast<std::size_t>(n) > limit - text.size()) {
            error = EFBIG;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return error;
}

}  // namespace TknCtl::Linux::Kernel
