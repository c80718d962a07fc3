/*
 * Holds the host's JSON document in two copies: base_, as last read from or written to disk, and
 * current_, which Write edits in place. Read loads the file without a lock; Write takes the lock
 * first, except in a dry run. Commit writes current_ only when it differs from base_, then makes
 * base_ equal to it. Lock holds an exclusive flock on a sibling ".lock" file until the object is
 * destroyed, and reloads the document once it holds the lock, so edits start from what is on disk.
 */
#include "core/document.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "hostctl/session.h"
#include "kernel/dryrun.h"
#include "kernel/files.h"

namespace TknCtl::Linux {

using HostCtl::Lib::StateFileError;
using nlohmann::json;

namespace {

constexpr int kVersion = 1;
// Larger files are refused before any of them is read.
constexpr off_t kMaxSize = 64 * 1024 * 1024;

// E.g. "a/b/c" gives "a/b", "/c" gives "/", and "c" gives ".".
std::string DirectoryOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes missing parents first, recursing until a directory that exists is found. mkdir's own
// failures are not checked; a directory that could not be made shows up when the lock file's open
// fails.
void MakeDirectories(const std::string& dir) {
    struct stat info {};
    if (dir.empty() || stat(dir.c_str(), &info) == 0) return;
    MakeDirectories(DirectoryOf(dir));
    mkdir(dir.c_str(), 0755);
}

}  // namespace

Document::Document(std::string path) : path_(std::move(path)) {}

Document::~Document() {
    if (lockFd_ >= 0) close(lockFd_);
}

void Document::Refuse(const std::string& member, const std::string& fault) const {
    throw StateFileError("Linux host document " + path_ + ": " + (member.empty() ? "" : member + ": ") +
                         fault);
}

// A missing file is an empty object, not an error; existed_ tells the two cases apart. A file that
// cannot be read, is not a regular file, is larger than kMaxSize, is no JSON object, or lacks the
// current version is refused.
void Document::Load() {
    loaded_ = true;
    existed_ = false;
    base_ = std::make_unique<json>(json::object());
    int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            current_ = std::make_unique<json>(*base_);
            return;
        }
        Refuse({}, std::string("cannot read: ") + std::strerror(errno));
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxSize) {
        close(fd);
        Refuse({}, "not a regular file of a sensible size");
    }
    std::string text;
    if (int error = Kernel::ReadToEnd(fd, text))
        Refuse({}, std::string("cannot read: ") + std::strerror(error));
    existed_ = true;
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded()) Refuse({}, "not valid JSON");
    if (!parsed.is_object()) Refuse({}, "not a JSON object");
    auto version = parsed.find("version");
    if (version == parsed.end() || !version->is_number_integer() || version->get<long long>() != kVersion)
        Refuse({}, "no \"version\": " + std::to_string(kVersion));
    *base_ = std::move(parsed);
    current_ = std::make_unique<json>(*base_);
}

// A member the document lacks reads as a static null, so callers can test is_null without checking
// presence first.
const json& Document::Read(const std::string& member) {
    static const json null;
    if (!loaded_) Load();
    auto it = current_->find(member);
    return it == current_->end() ? null : *it;
}

json& Document::Write(const std::string& member) {
    // A dry run changes the document in memory only, and takes no lock (it writes no file).
    if (!IsLocked() && !Kernel::DryRun()) Lock();
    if (!loaded_) Load();
    // operator[] adds the member as null when it is absent.
    return (*current_)[member];
}

// Returns at once while the lock is held. flock blocks until any other holder lets go and is
// retried on EINTR; on any other failure the descriptor is closed, so IsLocked stays false.
void Document::Lock() {
    if (lockFd_ >= 0) return;
    MakeDirectories(DirectoryOf(path_));
    std::string lockPath = path_ + ".lock";
    lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (lockFd_ < 0) Refuse({}, "cannot open lock file " + lockPath + ": " + std::strerror(errno));
    while (flock(lockFd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int error = errno;
            close(lockFd_);
            lockFd_ = -1;
            Refuse({}, "cannot lock " + lockPath + ": " + std::strerror(error));
        }
    }
    // Reloaded under the lock, so changes another holder wrote before now are read in and base_
    // matches the file.
    Load();
}

bool Document::HasChanges() const {
    return loaded_ && *current_ != *base_;
}

// Drops every edit made since the last load or commit.
void Document::Discard() {
    if (loaded_) *current_ = *base_;
}

void Document::Commit() {
    if (!HasChanges()) return;
    if (Kernel::DryRun()) {
        // Kept in memory (the next command of a batch sees it); the line says what would be written.
        std::string members;
        for (const auto& [member, value] : current_->items()) {
            auto before = base_->find(member);
            // Names members added or changed, then members removed; e.g. base {a:1, b:2} and
            // current {a:1, c:4} give "c, b".
            if (before == base_->end() || *before != value) members += (members.empty() ? "" : ", ") + member;
        }
        for (const auto& [member, value] : base_->items()) {
            if (!current_->contains(member)) members += (members.empty() ? "" : ", ") + member;
        }
        Kernel::Record("file write " + path_ + " (the host's document: " + members + ")");
        *base_ = *current_;
        return;
    }
    // A real write needs the lock, which Write normally took before the first edit.
    if (!IsLocked()) Refuse({}, "changed without its lock");
    (*current_)["version"] = kVersion;
    std::string text = current_->dump(2) + "\n";
    const std::string temp = path_ + ".tmp." + std::to_string(getpid());
    if (auto failed = Kernel::ReplaceFile(path_, temp, text, 0644)) {
        Refuse({}, std::string("cannot write: ") +
                       (failed.step == Kernel::WriteFailure::Step::kOpen ? temp : failed.StepText()) + ": " +
                       std::strerror(failed.error));
    }
    *base_ = *current_;
    existed_ = true;
}

}  // namespace TknCtl::Linux
