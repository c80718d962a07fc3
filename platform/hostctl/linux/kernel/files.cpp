/*
 * Reads whole files from a descriptor and replaces files with a single rename. ReadToEnd drains a
 * descriptor under a size bound and closes it. WriteAll loops over short writes, and
 * WriteAllAndSync adds an fsync after it. ReplaceFile builds on WriteAll: it writes a temporary
 * file, sets its mode, fsyncs and closes it, renames it over the target and fsyncs the directory,
 * and reports the first step that failed as a WriteFailure.
 */
#include "kernel/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace TknCtl::Linux::Kernel {

int ReadToEnd(int fd, std::string& text, std::size_t limit) {
    char buffer[65536];
    int error = 0;
    while (true) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        // A read cut short by a signal is tried again; any other failure keeps its errno, and end
        // of file (0) ends the loop with 0.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        // The chunk is compared with the room still left under limit: with limit 100 and 90 bytes
        // held, a chunk of 11 is refused as EFBIG and text keeps the 90. With the default npos the
        // room is practically unbounded.
        if (static_cast<std::size_t>(n) > limit - text.size()) {
            error = EFBIG;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // The descriptor is closed on every path, success or failure, so the caller gives up its
    // ownership with the call.
    close(fd);
    return error;
}

namespace {

int WriteAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        // write may take fewer bytes than asked, so done advances by what it took until all of
        // text is out; an empty text writes nothing and gives 0.
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

int WriteAllAndSync(int fd, const std::string& text) {
    if (int error = WriteAll(fd, text)) return error;
    return fsync(fd) == 0 ? 0 : errno;
}

const char* WriteFailure::StepText() const {
    switch (step) {
        case Step::kNone:
            return "done";
        case Step::kOpen:
            return "cannot create the temporary file";
        case Step::kMode:
            return "cannot set the mode";
        case Step::kWrite:
            return "write failed";
        case Step::kSync:
            return "fsync failed";
        case Step::kClose:
            return "close failed";
        case Step::kRename:
            return "rename failed";
    }
    return "";
}

WriteFailure ReplaceFile(const std::string& path, const std::string& temp, const std::string& text,
                         mode_t mode) {
    // O_NOFOLLOW refuses a symbolic link at temp's name, and O_TRUNC empties a file already there.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return {errno, WriteFailure::Step::kOpen};
    auto abandon = [&](int error, WriteFailure::Step step) {
        if (fd >= 0) close(fd);
        unlink(temp.c_str());
        return WriteFailure{error, step};
    };
    // open applies the umask to mode, so the mode is set again here to be exact.
    if (fchmod(fd, mode) != 0) return abandon(errno, WriteFailure::Step::kMode);
    if (int error = WriteAll(fd, text)) return abandon(error, WriteFailure::Step::kWrite);
    if (fsync(fd) != 0) return abandon(errno, WriteFailure::Step::kSync);
    int closed = close(fd);
    // fd is cleared before close's result is checked, so abandon does not close the descriptor a
    // second time.
    fd = -1;
    if (closed != 0) return abandon(errno, WriteFailure::Step::kClose);
    // rename replaces path in one step, so a reader sees either the old text or the new one.
    if (rename(temp.c_str(), path.c_str()) != 0) return abandon(errno, WriteFailure::Step::kRename);
    auto slash = path.rfind('/');
    // The directory that holds path: "a/b" gives "a", "/b" gives "/", and "b" gives ".".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // The directory is fsync'ed so that the rename itself lasts through a crash; a failure here is
    // ignored because the file is already in place.
    if (int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return {};
}

}  // namespace TknCtl::Linux::Kernel
