/*
 * Finds which processes hold given sockets or files by walking the numeric entries of a proc tree.
 * Pids lists the process ids and sorts them. Holders opens each process's fd directory, reads
 * every descriptor's link target and maps it to a key through the caller's function; it keeps the
 * first holder of each key, along with that holder's command name from ProcessName. SocketOwners
 * keys on the inode inside a "socket:[N]" target, and FileHolders keys on the target path itself.
 * procRoot lets both run over any tree laid out like /proc.
 */
#include "kernel/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <vector>

namespace TknCtl::Linux::Kernel {

namespace {

// The decimal number that is the whole text, or nothing.
template <class T>
std::optional<T> Number(std::string_view text) {
    // from_chars stops at the first character it cannot take, so the end is checked as well: "123"
    // gives 123, while "12a", "" and a value past T's range give nothing.
    T value{};
    if (text.empty()) return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<std::uint32_t> Pids(const std::string& procRoot) {
    std::vector<std::uint32_t> pids;
    if (DIR* dir = opendir(procRoot.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            // Entries that are not wholly decimal, such as "self", ".", or "..", are skipped, and
            // so is 0.
            if (auto pid = Number<std::uint32_t>(entry->d_name); pid && *pid != 0) pids.push_back(*pid);
        }
        closedir(dir);
    }
    // Sorted ascending, so the lowest pid that holds a key is the one Holders keeps.
    std::sort(pids.begin(), pids.end());
    return pids;
}

}  // namespace

std::uint64_t SocketInodeOfLink(std::string_view target) {
    constexpr std::string_view prefix = "socket:[";
    // At least one character must lie between the brackets: "socket:[42]" gives 42, while
    // "socket:[]" and "pipe:[42]" give 0, the value that means no socket.
    if (target.size() <= prefix.size() + 1 || target.substr(0, prefix.size()) != prefix ||
        target.back() != ']')
        return 0;
    return Number<std::uint64_t>(target.substr(prefix.size(), target.size() - prefix.size() - 1)).value_or(0);
}

std::optional<std::string> ProcessName(std::uint32_t pid, const std::string& procRoot) {
    // Pid 0 has no entry of its own in the proc tree.
    if (pid == 0) return std::nullopt;
    std::string path = procRoot + "/" + std::to_string(pid) + "/comm";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buffer[256];
    // A single read of at most 256 bytes; the trailing newline is dropped below.
    ssize_t n = read(fd, buffer, sizeof(buffer));
    close(fd);
    if (n < 0) return std::nullopt;
    std::string name(buffer, static_cast<std::size_t>(n));
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

namespace {

// The first process (in the order of Pids) holding each key among its open files: keyOf gives
// the key of a descriptor's link target, or nothing for one not sought.
template <class Key, class KeyOf>
std::map<Key, Process> Holders(const std::set<Key>& keys, const std::string& procRoot, KeyOf keyOf) {
    std::map<Key, Process> holders;
    // With no keys, no process is read at all.
    if (keys.empty()) return holders;
    for (std::uint32_t pid : Pids(procRoot)) {
        std::string fds = procRoot + "/" + std::to_string(pid) + "/fd";
        DIR* dir = opendir(fds.c_str());
        if (!dir) continue;  // gone, or not ours to read
        bool found = false;
        while (const dirent* entry = readdir(dir)) {
            // Skips "." and "..".
            if (entry->d_name[0] == '.') continue;
            char target[PATH_MAX];
            ssize_t n = readlinkat(dirfd(dir), entry->d_name, target, sizeof(target));
            // A failed readlink is skipped, and so is a target that fills the whole buffer, since
            // it may have been cut.
            if (n <= 0 || static_cast<std::size_t>(n) >= sizeof(target)) continue;
            std::optional<Key> key = keyOf(std::string_view(target, static_cast<std::size_t>(n)));
            // Only keys that were asked for, and only the first holder of each: a later descriptor
            // or process holding the same key does not replace it.
            if (!key || !keys.count(*key) || holders.count(*key)) continue;
            holders[*key].pid = pid;
            found = true;
        }
        closedir(dir);
        if (!found) continue;
        // The name is read once per process and given to every key that process took.
        std::string name = ProcessName(pid, procRoot).value_or(std::string());
        for (auto& [key, holder] : holders) {
            if (holder.pid == pid) holder.name = name;
        }
        // Stops early once each key has a holder; otherwise the whole tree is walked, and keys
        // that nobody holds are absent from the map.
        if (holders.size() == keys.size()) break;
    }
    return holders;
}

}  // namespace

std::map<std::uint64_t, Process> SocketOwners(const std::set<std::uint64_t>& inodes,
                                              const std::string& procRoot) {
    return Holders(inodes, procRoot, [](std::string_view target) -> std::optional<std::uint64_t> {
        // Inode 0 stands for a target that is no socket, so it becomes nothing and is not sought.
        std::uint64_t inode = SocketInodeOfLink(target);
        if (inode == 0) return std::nullopt;
        return inode;
    });
}

std::map<std::string, Process> FileHolders(const std::set<std::string>& paths, const std::string& procRoot) {
    // Every target is a key, compared as the exact text readlink gives, so paths must be asked for
    // in that same form.
    return Holders(paths, procRoot,
                   [](std::string_view target) { return std::optional<std::string>(target); });
}

}  // namespace TknCtl::Linux::Kernel
