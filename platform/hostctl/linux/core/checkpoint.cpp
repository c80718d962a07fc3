/*
 * Keeps a checkpoint of the host in a directory beside its document: snapshot.json holds the state
 * to go back to, and pending.json holds when it was taken, an optional deadline and the process
 * that owns it. Before a command's first change, Checkpoints::BeforeChange does one of three
 * things: it joins a pending checkpoint, takes a new one, or does nothing. When a confirm window
 * is set, ConfirmWithin first forks a detached watcher, which polls pending.json and restores the
 * snapshot once the deadline passes. Confirm and Rollback take the document's lock and end the
 * checkpoint, keeping or restoring the host. Owners are compared through ProcessIdentity, so a
 * reused PID never counts as the owner.
 */
#include "core/checkpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/context.h"
#include "core/restore.h"
#include "hostctl/exception.h"
#include "hostctl/session.h"
#include "kernel/files.h"

namespace TknCtl::Linux {

using HostCtl::Lib::HostCtlException;
using HostCtl::Lib::StateFileError;
using nlohmann::json;

namespace {

// Format version written into pending.json and demanded back by PendingFromJson; any other value
// makes the file damaged.
constexpr int kVersion = 1;
constexpr const char* kPendingFile = "pending.json";
constexpr const char* kSnapshotFile = "snapshot.json";
// Commands quoted to the user in warnings and errors: the first ends a pending checkpoint and
// keeps the host, the second restores it.
constexpr const char* kConfirm = "'hadrocli --backend=linux --confirm'";
constexpr const char* kRollback = "'hadrocli --backend=linux --rollback'";

// Milliseconds on CLOCK_BOOTTIME, which keeps counting through suspend and does not jump when the
// wall clock is set; deadlineBoot is kept on this clock. E.g. 5 s and 250000000 ns give 5250.
std::int64_t BootMillis() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The kernel's random ID for this boot, stored in ProcessIdentity so that a PID and start time
// from an earlier boot never match one now. It is empty if the file cannot be read.
std::string BootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

// "2025-06-01 12:00:01", local time.
std::string TimeText(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // Converts in the local time zone into a tm of its own; the 32-byte buffer is ample for the 19
    // characters the format produces.
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Every fault with the checkpoint's files surfaces as StateFileError. WaitAndRestore, Confirm,
// RequireUndoable and ReportStale catch that type to treat the checkpoint as damaged rather than
// fail outright.
[[noreturn]] void Damaged(const std::string& path, const std::string& fault) {
    throw StateFileError("Linux host checkpoint " + path + ": " + fault);
}

// Returns nullopt only when the file does not exist; any other failure to open or read throws
// through Damaged. O_NOFOLLOW makes a symlink in the file's place fail to open, so it is reported
// as damaged, and O_NONBLOCK keeps the open from blocking on a FIFO.
std::optional<std::string> ReadText(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        Damaged(path, std::string("cannot read: ") + std::strerror(errno));
    }
    std::string text;
    if (int error = Kernel::ReadToEnd(fd, text))
        Damaged(path, std::string("cannot read: ") + std::strerror(error));
    return text;
}

// Through a temporary file, fsync and rename, then the directory's fsync.
void WriteText(const std::string& directory, const std::string& name, const std::string& text, mode_t mode) {
    const std::string path = directory + "/" + name;
    // The dot hides the temporary file, and the PID in its name keeps two processes writing at
    // once from sharing one temporary file.
    const std::string temp = directory + "/." + name + ".tmp." + std::to_string(getpid());
    if (auto failed = Kernel::ReplaceFile(path, temp, text, mode)) {
        // The temporary path is named only when opening it failed; a failure at any later step
        // reports just the target path and the error.
        Damaged(path, "cannot write: " +
                          (failed.step == Kernel::WriteFailure::Step::kOpen ? temp + ": " : std::string()) +
                          std::strerror(failed.error));
    }
}

// Returns nullopt when pending.json is absent. A file that exists but does not parse, or breaks
// PendingFromJson's rules, throws StateFileError naming the path.
std::optional<PendingCheckpoint> ReadPendingIn(const std::string& directory) {
    const std::string path = directory + "/" + kPendingFile;
    auto text = ReadText(path);
    if (!text) return std::nullopt;
    try {
        return PendingFromJson(*text);
    } catch (const std::invalid_argument& e) {
        Damaged(path, e.what());
    }
}

// pending.json goes before snapshot.json, so a crash between the two unlinks never leaves a
// pending file pointing at a missing snapshot. A file already gone is no error.
void RemoveFilesIn(const std::string& directory) {
    for (const char* name : {kPendingFile, kSnapshotFile}) {
        const std::string path = directory + "/" + name;
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
            Damaged(path, std::string("cannot remove: ") + std::strerror(errno));
    }
    // rmdir's result is not checked: it only succeeds on an empty directory, so any other file
    // left in it keeps the directory.
    rmdir(directory.c_str());
}

// Takes the document's lock. A damaged document is no reason to keep the host as it is: the
// lock is held all the same (Document::Lock takes it before it reads), and a restore writes the
// checkpoint's document over it.
void LockDocumentOf(Context& context) {
    try {
        context.GetDocument().Lock();
    } catch (const StateFileError&) {
        // Only a failure after the lock was taken is swallowed, that is, when Load refused the
        // document. A failure to open or flock the lock file leaves it unlocked and is rethrown.
        if (!context.GetDocument().IsLocked()) throw;
    }
}

void SleepMillis(std::int64_t millis) {
    // E.g. 1500 ms becomes 1 s and 500000000 ns. nanosleep writes the time still left back into
    // wait, so each retry after EINTR resumes the sleep rather than restarting it.
    timespec wait{static_cast<time_t>(millis / 1000), static_cast<long>(millis % 1000) * 1000000};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

// The watcher's life once it knows who it is: waits for the deadline of the checkpoint that
// names it, and restores it then; leaves as soon as the checkpoint is confirmed, restored by
// someone else, or not its own.
void WaitAndRestore(const Config& config, const std::string& directory, const ProcessIdentity& self) {
    while (true) {
        // Polls pending.json about once a second instead of sleeping to the deadline in one go, so
        // a confirm, a rollback or an extended deadline is noticed within a second.
        while (true) {
            std::optional<PendingCheckpoint> pending;
            try {
                pending = ReadPendingIn(directory);
            } catch (const StateFileError&) {
                return;  // reported as stale once the watcher is gone
            }
            // Leaves when the file is gone (confirmed or rolled back), names another process, or
            // carries no boot-clock deadline.
            if (!pending || !(pending->owner == self) || !pending->deadlineBoot) return;
            const std::int64_t left = *pending->deadlineBoot - BootMillis();
            // E.g. a deadline of 90000 read at 89400 sleeps 600 ms; read at 80000 it sleeps 1000
            // ms and reads the file again.
            if (left <= 0) break;
            SleepMillis(std::min<std::int64_t>(left, 1000));
        }
        // The deadline has passed: the decision is made again under the document's lock, since a
        // command holding that lock may have confirmed the checkpoint or put its deadline off
        // while the watcher read the file unlocked.
        Context context(config);
        LockDocumentOf(context);
        auto pending = ReadPendingIn(directory);
        if (!pending || !(pending->owner == self) || !pending->deadlineBoot) return;
        if (*pending->deadlineBoot > BootMillis()) continue;  // a change joined and put it off
        auto text = ReadText(directory + "/" + kSnapshotFile);
        // A pending file without its snapshot leaves nothing to restore from, so the watcher
        // leaves without touching the host.
        if (!text) return;
        // Restore throws if the host still differs from the snapshot; the files are then not
        // removed, and the exception ends in Watch's catch, so the checkpoint stays pending.
        Restore(context, SnapshotFromJson(*text));
        RemoveFilesIn(directory);
        return;
    }
}

// The watcher: the grandchild of the command, in a session of its own. It tells the command its
// PID, then waits to be armed (a byte) or let go (the command closes its end without one: it
// made no change, unless it wrote a checkpoint naming the watcher before it died).
[[noreturn]] void Watch(int fd, const Config& config, const std::string& directory) {
    // The name tells the watcher apart in process listings. SIGHUP and SIGINT are ignored so a
    // hangup or interrupt cannot end it, and SIGPIPE is ignored so a write to a closed socket
    // fails with an error instead of a signal.
    prctl(PR_SET_NAME, "hadro-watcher");
    signal(SIGHUP, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    // The standard streams point at /dev/null so nothing the watcher prints reaches the command's
    // terminal or pipes; if /dev/null cannot be opened they stay as they are.
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
    // The socket is placed on descriptor 3 so that close_range can close every descriptor from 4
    // up and still keep it.
    if (fd != 3) {
        if (dup2(fd, 3) < 0) _exit(1);
    }
    // Nothing of the command's stays open: its lock files, sockets, pipes.
    close_range(4, ~0U, 0);
    if (chdir("/") != 0) _exit(1);
    // The PID as the watcher sees it, sent as the raw bytes of a pid_t; ConfirmWithin reads
    // exactly sizeof(pid_t) of them.
    pid_t me = getpid();
    if (write(3, &me, sizeof(me)) != static_cast<ssize_t>(sizeof(me))) _exit(1);
    char armed = 0;
    // Blocks until a byte arrives or the command's end is closed. The byte's value is never
    // checked: either way the watcher goes on, and pending.json alone decides whether it has
    // anything to do.
    while (read(3, &armed, 1) < 0 && errno == EINTR) {
    }
    close(3);
    try {
        // The identity is read from /proc as it is in ConfirmWithin, so it equals the owner a
        // checkpoint names. If it cannot be read, the watcher ends without touching the host.
        if (auto self = ProcessIdentity::Of(me)) WaitAndRestore(config, directory, *self);
    } catch (...) {
        // What could not be restored stays pending, and is reported as such.
    }
    // _exit skips the atexit handlers and static destructors inherited from the command's image.
    _exit(0);
}

}  // namespace

// ---------------------------------------------------------------- process identities

std::optional<ProcessIdentity> ProcessIdentity::Of(pid_t pid) {
    // An identity is a PID, the start time from /proc/<pid>/stat and the boot ID; a later process
    // that reuses the PID has another start time, so equality tells the two apart. Returns nullopt
    // for a PID of 0 or less, a line that cannot be read or parsed, or a zombie.
    if (pid <= 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // After the command's name (in parentheses, which it may hold itself) come the fields from
    // the third on; the start time is the 22nd.
    auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // Scanning starts after the last ')', so spaces or parentheses in the command's name cannot
    // shift the count. E.g. in "123 (a) b) S 1 ..." the scan starts after "b)", and the next field
    // is the state S, field 3.
    std::size_t at = close + 1;
    for (int field = 3; field <= 22; ++field) {
        // Each pass skips the spaces before a field and finds its end; at field 22, the span from
        // at to end is the start time.
        at = line.find_first_not_of(' ', at);
        if (at == std::string::npos) return std::nullopt;
        std::size_t end = line.find(' ', at);
        // A process that ended and waits for its parent to hear of it is gone.
        if (field == 3 && (line[at] == 'Z' || line[at] == 'X')) return std::nullopt;
        if (field == 22) {
            ProcessIdentity identity;
            identity.pid = pid;
            try {
                // stoull throws on a field that is no number or is out of range; that becomes
                // nullopt instead of an error.
                identity.start = std::stoull(line.substr(at, end - at));
            } catch (const std::exception&) {
                return std::nullopt;
            }
            identity.boot = BootId();
            return identity;
        }
        at = end;
    }
    return std::nullopt;
}

// True only if the same PID still runs with the same start time on the same boot; a dead owner, or
// one whose PID was reused, reads as not alive.
bool ProcessIdentity::Alive() const {
    auto now = Of(pid);
    return now && *now == *this;
}

// ---------------------------------------------------------------- pending.json

std::string PendingToJson(const PendingCheckpoint& pending) {
    // Absent deadlines are written as null rather than left out, because PendingFromJson requires
    // both members. dump(1) indents by one space.
    json out{{"version", kVersion},
             {"taken", pending.taken},
             {"deadline", pending.deadline ? json(*pending.deadline) : json()},
             {"deadlineBoot", pending.deadlineBoot ? json(*pending.deadlineBoot) : json()},
             {"owner",
              {{"pid", pending.owner.pid}, {"start", pending.owner.start}, {"boot", pending.owner.boot}}}};
    return out.dump(1) + "\n";
}

// Strict reading: only the five known members may appear and each must be present, the version
// must equal kVersion, taken must be an integer, and each deadline must be an integer or null.
// Every breach throws invalid_argument, which the readers turn into StateFileError naming the
// file.
PendingCheckpoint PendingFromJson(std::string_view text) {
    // With exceptions off, invalid JSON comes back as a discarded value instead of a throw.
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) throw std::invalid_argument("not a JSON object");
    auto member = [&](const json& object, const char* name) -> const json& {
        auto it = object.find(name);
        if (it == object.end()) throw std::invalid_argument(std::string("no \"") + name + "\"");
        return *it;
    };
    auto integer = [&](const json& value, const char* name) {
        if (!value.is_number_integer())
            throw std::invalid_argument(std::string("\"") + name + "\" is no integer");
        return value.get<std::int64_t>();
    };
    if (integer(member(parsed, "version"), "version") != kVersion)
        throw std::invalid_argument("not of version " + std::to_string(kVersion));
    for (const auto& [name, value] : parsed.items()) {
        if (name != "version" && name != "taken" && name != "deadline" && name != "deadlineBoot" &&
            name != "owner")
            throw std::invalid_argument("unknown member \"" + name + "\"");
    }
    PendingCheckpoint pending;
    pending.taken = integer(member(parsed, "taken"), "taken");
    // Both deadlines are read the same way, through pointers into pending; a null leaves the
    // optional empty.
    for (auto [name, field] :
         {std::pair{"deadline", &pending.deadline}, {"deadlineBoot", &pending.deadlineBoot}}) {
        const json& value = member(parsed, name);
        if (!value.is_null()) *field = integer(value, name);
    }
    const json& owner = member(parsed, "owner");
    if (!owner.is_object()) throw std::invalid_argument("\"owner\" is no object");
    const std::int64_t pid = integer(member(owner, "pid"), "pid");
    const json& start = member(owner, "start");
    const json& boot = member(owner, "boot");
    // The PID must fit pid_t and be positive; e.g. 0 or 4294967296 is refused.
    if (pid <= 0 || pid > INT32_MAX) throw std::invalid_argument("\"pid\" is no process ID");
    // The parser stores non-negative integers as unsigned, so this refuses a negative start time,
    // a float or a string.
    if (!start.is_number_unsigned()) throw std::invalid_argument("\"start\" is no start time");
    if (!boot.is_string()) throw std::invalid_argument("\"boot\" is no boot ID");
    pending.owner.pid = static_cast<pid_t>(pid);
    pending.owner.start = start.get<std::uint64_t>();
    pending.owner.boot = boot.get<std::string>();
    return pending;
}

// ---------------------------------------------------------------- the session's checkpoints

struct Checkpoints::Watcher {
    // The watcher's identity as read when it started; it is compared with the owner in
    // pending.json, and Alive is checked before the watcher is relied on or signalled.
    ProcessIdentity identity;
    int fd = -1;  // our end of the pair: a byte arms it; closing it without one lets it go
    ~Watcher() {
        if (fd >= 0) close(fd);
    }
};

// The checkpoint's directory is the document's path plus ".checkpoint"; e.g. state.json gives
// state.json.checkpoint.
Checkpoints::Checkpoints(Context& context)
    : context_(context), directory_(DirectoryOf(context.GetDocument().Path())) {}

// Destroying watcher_ closes this end of the socket; a watcher still waiting for its byte then
// reads end of file and checks pending.json.
Checkpoints::~Checkpoints() = default;

std::string Checkpoints::DirectoryOf(const std::string& documentPath) {
    return documentPath + ".checkpoint";
}

std::optional<PendingCheckpoint> Checkpoints::ReadPending() const {
    return ReadPendingIn(directory_);
}

// Unlike pending.json, a missing snapshot is an error: it is read only after pending.json said a
// checkpoint exists.
Snapshot Checkpoints::ReadSnapshot() const {
    const std::string path = directory_ + "/" + kSnapshotFile;
    auto text = ReadText(path);
    if (!text) Damaged(path, "missing");
    try {
        return SnapshotFromJson(*text);
    } catch (const std::invalid_argument& e) {
        Damaged(path, e.what());
    }
}

// An existing directory is accepted, so writing a checkpoint again replaces both files in place.
void Checkpoints::Write(const Snapshot& snapshot, const PendingCheckpoint& pending) const {
    if (mkdir(directory_.c_str(), 0755) != 0 && errno != EEXIST)
        Damaged(directory_, std::string("cannot make the directory: ") + std::strerror(errno));
    // Whatever the umask: every user's run reads pending.json, to say when nobody will restore it.
    chmod(directory_.c_str(), 0755);
    // The snapshot first: pending.json says there is one.
    WriteText(directory_, kSnapshotFile, SnapshotToJson(snapshot), 0600);
    WritePending(pending);
}

void Checkpoints::WritePending(const PendingCheckpoint& pending) const {
    WriteText(directory_, kPendingFile, PendingToJson(pending), 0644);
}

void Checkpoints::RemoveFiles() const {
    RemoveFilesIn(directory_);
}

// Refused before any lock is taken unless Context::HasNetAdmin holds.
void Checkpoints::LockDocument() {
    if (!Context::HasNetAdmin()) throw HostCtlException(Context::kNeedsRoot);
    LockDocumentOf(context_);
}

// Records the window BeforeChange uses and starts the watcher only once per Checkpoints; a later
// call just changes the window. The watcher is forked twice: the child calls setsid and forks
// again, and this process reaps the child and then waits up to 10 s for the grandchild's PID on
// the socket pair.
void Checkpoints::ConfirmWithin(unsigned seconds) {
    confirmWithin_ = seconds;
    if (watcher_) return;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw HostCtlException(std::string("Cannot start the checkpoint's watcher: ") + std::strerror(errno));
    // The config is taken by value before fork, so the watcher can build its own Context from it.
    const Config config = context_.GetConfig();
    pid_t child = fork();
    if (child < 0) {
        int error = errno;
        close(pair[0]);
        close(pair[1]);
        throw HostCtlException(std::string("Cannot start the checkpoint's watcher: ") + std::strerror(error));
    }
    if (child == 0) {
        // Out of the command's session and process group, then once more so that the watcher
        // leads no session and can never take a terminal.
        close(pair[0]);
        if (setsid() < 0) _exit(1);
        pid_t watcher = fork();
        // The middle child exits at once (with 1 if the second fork failed), so waitpid below
        // returns promptly and the grandchild is no child of the command.
        if (watcher != 0) _exit(watcher < 0 ? 1 : 0);
        Watch(pair[1], config, directory_);
    }
    // Closing the watcher's end here means the watcher reads end of file as soon as this process
    // closes its own end or exits.
    close(pair[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    auto watcher = std::make_unique<Watcher>();
    watcher->fd = pair[0];
    pid_t pid = 0;
    pollfd wait{pair[0], POLLIN, 0};
    // Starting fails unless the middle child exited with 0 and the whole PID arrives within 10000
    // ms. Throwing destroys watcher, which closes the socket, so a grandchild that did start is
    // let go.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || poll(&wait, 1, 10000) != 1 ||
        read(pair[0], &pid, sizeof(pid)) != static_cast<ssize_t>(sizeof(pid)))
        throw HostCtlException("Cannot start the checkpoint's watcher: it did not start");
    // Read from this side at once; if the grandchild has already ended, there is nothing for a
    // checkpoint to name.
    auto identity = ProcessIdentity::Of(pid);
    if (!identity) throw HostCtlException("Cannot start the checkpoint's watcher: it ended at once");
    watcher->identity = *identity;
    watcher_ = std::move(watcher);
}

void Checkpoints::BeginAtomic() {
    atomic_ = true;
}

// Decides once per command, before its first change, how the change is covered; decided_ makes
// later calls return at once. Either a pending checkpoint is joined, or nothing is done when there
// is neither a window nor a batch, or a new checkpoint is taken and written.
void Checkpoints::BeforeChange() {
    if (decided_) return;
    auto pending = ReadPending();
    if (pending) {
        // A pending checkpoint whose owner is gone blocks a change only when there is a confirm
        // window; otherwise the change joins it without a warning.
        if (!pending->owner.Alive()) {
            if (confirmWithin_) {
                throw HostCtlException("A checkpoint taken at " + TimeText(pending->taken) +
                                       " is pending and nothing will restore it (its watcher is gone): " +
                                       kConfirm + " keeps the changes made since, " + kRollback +
                                       " undoes them; either comes before a change with --confirm-within");
            }
        } else {
            std::string by;
            if (confirmWithin_ && pending->deadline && pending->deadlineBoot) {
                // The deadline is extended, never shortened. E.g. with deadlineBoot 100000, now
                // 95000 and a 30 s window, 125000 > 100000, so both deadlines move; with a 3 s
                // window, 98000 leaves them as they were.
                const std::int64_t boot = BootMillis() + std::int64_t{confirmWithin_} * 1000;
                if (boot > *pending->deadlineBoot) {
                    pending->deadlineBoot = boot;
                    // deadline is in wall-clock seconds and feeds the messages; deadlineBoot is in
                    // boot-clock milliseconds and feeds the watcher. Both move together.
                    pending->deadline = static_cast<std::int64_t>(std::time(nullptr)) + confirmWithin_;
                    WritePending(*pending);
                }
            }
            if (pending->deadline) by = " by " + TimeText(*pending->deadline);
            context_.Warn("this change joins the checkpoint taken at " + TimeText(pending->taken) +
                          ": unless " + kConfirm + " runs" + by + ", it is rolled back with it");
        }
        // A batch joining a pending checkpoint keeps its own snapshot taken now, so undoing the
        // batch goes back only to the state before the batch.
        if (atomic_) batch_ = TakeSnapshot(context_);
        decided_ = true;
        return;
    }
    if (!confirmWithin_ && !atomic_) {
        decided_ = true;
        return;
    }
    // A checkpoint with a window must name a live watcher as its owner; without one, nothing would
    // restore it.
    if (confirmWithin_ && (!watcher_ || !watcher_->identity.Alive()))
        throw HostCtlException("Cannot take a checkpoint: its watcher is gone");

    Snapshot snapshot = TakeSnapshot(context_);
    PendingCheckpoint checkpoint;
    checkpoint.taken = snapshot.taken;
    if (confirmWithin_) {
        checkpoint.owner = watcher_->identity;
        checkpoint.deadline = snapshot.taken + confirmWithin_;
        checkpoint.deadlineBoot = BootMillis() + std::int64_t{confirmWithin_} * 1000;
    } else {
        // Without a window the checkpoint is owned by this process, so one left behind after the
        // process ended reads as stale.
        auto self = ProcessIdentity::Of(getpid());
        if (!self) throw HostCtlException("Cannot take a checkpoint: this process cannot be told apart");
        checkpoint.owner = *self;
    }
    Write(snapshot, checkpoint);
    wrote_ = true;
    decided_ = true;
    // batch_ holds the same state the files were just written with.
    if (atomic_) batch_ = std::move(snapshot);
    if (confirmWithin_) {
        // The checkpoint names the watcher: should the byte not reach it, it finds the file
        // when this process ends.
        const char armed = 'A';
        // MSG_NOSIGNAL keeps a send to a watcher that has gone from raising SIGPIPE in this
        // process.
        static_cast<void>(send(watcher_->fd, &armed, 1, MSG_NOSIGNAL));
    }
}

// Ends an atomic batch. When the batch is kept, a checkpoint written for it alone is removed, but
// with a window the checkpoint stays for the watcher and a later confirm. When it is not kept,
// batch_ is restored; on success the batch's files go and its watcher is sent SIGTERM.
void Checkpoints::EndAtomic(bool keep) {
    if (!atomic_) return;
    atomic_ = false;
    if (keep) {
        if (wrote_ && !confirmWithin_) RemoveFiles();
        return;
    }
    if (!batch_) return;  // nothing was changed
    try {
        Restore(context_, *batch_);
    } catch (const HostCtlException& e) {
        // The files are not removed on a failed restore, so the checkpoint can still be rolled
        // back later.
        throw HostCtlException(std::string(e.what()) + "; the batch's changes are not all undone" +
                               (wrote_ ? ": its checkpoint is kept for " + std::string(kRollback) : ""));
    }
    if (wrote_) {
        RemoveFiles();
        // The watcher is signalled only while its identity still matches, so a process that reused
        // its PID is not hit.
        if (watcher_ && watcher_->identity.Alive()) kill(watcher_->identity.pid, SIGTERM);
    }
}

// Keeps the host as it is and ends the pending checkpoint under the document's lock. An owner
// other than this process is sent SIGTERM, so a waiting watcher stops.
void Checkpoints::Confirm() {
    LockDocument();
    std::optional<PendingCheckpoint> pending;
    try {
        pending = ReadPending();
    } catch (const StateFileError&) {
        // Kept as the host is: a damaged checkpoint is no reason not to.
        RemoveFiles();
        return;
    }
    if (!pending) throw HostCtlException("No checkpoint is pending on this Linux host");
    RemoveFiles();
    if (pending->owner.Alive() && pending->owner.pid != getpid()) kill(pending->owner.pid, SIGTERM);
}

// Restores the snapshot under the document's lock, then removes the files. Unlike Confirm, a
// damaged pending.json or snapshot throws instead of being cleared, since there is nothing sound
// to restore from.
void Checkpoints::Rollback() {
    LockDocument();
    auto pending = ReadPending();
    if (!pending) throw HostCtlException("No checkpoint is pending on this Linux host");
    Snapshot snapshot = ReadSnapshot();
    try {
        Restore(context_, snapshot);
    } catch (const HostCtlException& e) {
        throw HostCtlException(std::string(e.what()) + "; the checkpoint is kept: " + kRollback +
                               " tries again, " + kConfirm + " keeps the host as it is");
    }
    RemoveFiles();
    if (pending->owner.Alive() && pending->owner.pid != getpid()) kill(pending->owner.pid, SIGTERM);
}

// Called before a change that a snapshot cannot hold; the change is refused whenever it might have
// to be undone: with a window, inside a batch, or while pending.json exists. A damaged
// pending.json counts as pending, because pending starts true and the catch leaves it so.
void Checkpoints::RequireUndoable(const std::string& what) {
    std::string when;
    if (confirmWithin_) {
        when = "with --confirm-within";
    } else if (atomic_) {
        when = "in an atomic batch";
    } else {
        bool pending = true;
        try {
            pending = ReadPending().has_value();
        } catch (const StateFileError&) {
        }
        if (!pending) return;
        when = "while a checkpoint is pending";
    }
    throw HostCtlException("This change cannot be rolled back, since a checkpoint does not hold " + what +
                           ": it is refused " + when);
}

// Warns at most once per Checkpoints, either about a damaged pending.json or about one whose owner
// is no longer alive. A live owner still looks after its checkpoint, so nothing is said.
void Checkpoints::ReportStale() {
    if (reported_) return;
    reported_ = true;
    std::optional<PendingCheckpoint> pending;
    try {
        pending = ReadPending();
    } catch (const StateFileError& e) {
        context_.Warn(std::string(e.what()) + ": " + kConfirm + " removes it");
        return;
    }
    if (!pending || pending->owner.Alive()) return;
    context_.Warn("a checkpoint taken at " + TimeText(pending->taken) +
                  " is pending and nothing will restore it (its watcher is gone): " + kConfirm +
                  " keeps the changes made since, " + kRollback + " undoes them");
}

}  // namespace TknCtl::Linux
