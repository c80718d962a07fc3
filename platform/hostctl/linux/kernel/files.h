// Whole files the host keeps (the document, a checkpoint, resolv.conf, a sysctl, a /proc
// table): read from a descriptor already open, and replaced at once.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace TknCtl::Linux::Kernel {

// Reads fd to its end, appending to text, then closes it. Returns 0, or the errno of the read
// that failed; EFBIG once text would grow past limit bytes.
int ReadToEnd(int fd, std::string& text, std::size_t limit = std::string::npos);

// What stopped a replacement: the step and its errno. No error: done.
struct WriteFailure {
    enum class Step { kNone, kOpen, kMode, kWrite, kSync, kClose, kRename };
    int error = 0;
    Step step = Step::kNone;
    explicit operator bool() const { return error != 0; }
    // "write failed", "rename failed", ...
    const char* StepText() const;
};

// Replaces path with text: written to temp (a name in path's directory), given mode, fsync'ed
// and renamed over path, then the directory fsync'ed, so that a reader sees the old text or
// the new one whole. On a failure the temporary file is gone and path is as it was.
WriteFailure ReplaceFile(const std::string& path, const std::string& temp, const std::string& text,
                         mode_t mode);

// Writes all of text to fd, then fsyncs it; 0, or the errno of the step that failed.
int WriteAllAndSync(int fd, const std::string& text);

}  // namespace TknCtl::Linux::Kernel
