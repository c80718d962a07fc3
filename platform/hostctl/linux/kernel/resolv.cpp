/*
 * Reads, parses, rewrites and writes the resolver configuration of a namespace. ParseResolvConf
 * gathers the name servers and search domains of a text. UpdateResolvConf puts a ResolverConfig in
 * place of the text's nameserver and search/domain lines and keeps every other line.
 * ReadResolvConf and WriteResolvConf do the file work, with a link's target standing for the link.
 * In a dry run, writes go through PlanFile and reads look at PlannedFile first, so a read after a
 * planned write sees the planned text.
 */
#include "kernel/resolv.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "hostctl/exception.h"
#include "kernel/describe.h"
#include "kernel/dryrun.h"
#include "kernel/files.h"

namespace TknCtl::Linux::Kernel {

using HostCtl::Lib::HostCtlException;

namespace {

// The keyword of a line and its words, or an empty keyword for a comment or blank line.
std::vector<std::string> WordsOf(std::string_view line) {
    std::vector<std::string> words;
    std::istringstream in{std::string(line)};
    for (std::string word; in >> word;) {
        if (word[0] == '#' || word[0] == ';') break;
        words.push_back(word);
    }
    return words;
}

// Splits on '\n' without keeping it. A final newline adds no empty line, and "a\n\nb" gives "a",
// "" and "b".
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string Errno(int error) {
    return std::strerror(error);
}

}  // namespace

ResolverConfig ParseResolvConf(std::string_view text) {
    ResolverConfig config;
    for (auto line : Lines(text)) {
        auto words = WordsOf(line);
        // A keyword with no value, such as a bare "nameserver", is ignored here, and any words
        // after the first value of a nameserver line are dropped.
        if (words.size() < 2) continue;
        if (words[0] == "nameserver") {
            config.servers.push_back(words[1]);
        } else if (words[0] == "search" || words[0] == "domain") {
            // The last of these lines is the one the resolver uses.
            config.searchDomains.assign(words.begin() + 1, words.end());
        }
    }
    return config;
}

std::string UpdateResolvConf(std::string_view text, const ResolverConfig& config) {
    std::string out;
    bool serversWritten = false;
    bool searchWritten = false;
    auto writeServers = [&] {
        for (const auto& server : config.servers)
            out += "nameserver " + server + "\n";
        serversWritten = true;
    };
    auto writeSearch = [&] {
        // With no search domains, every search and domain line is removed and none is written.
        if (!config.searchDomains.empty()) {
            out += "search";
            for (const auto& domain : config.searchDomains)
                out += " " + domain;
            out += "\n";
        }
        searchWritten = true;
    };
    for (auto line : Lines(text)) {
        auto words = WordsOf(line);
        if (!words.empty() && words[0] == "nameserver") {
            if (!serversWritten) writeServers();
            continue;
        }
        if (!words.empty() && (words[0] == "search" || words[0] == "domain")) {
            if (!searchWritten) writeSearch();
            continue;
        }
        out.append(line);
        out += '\n';
    }
    // When the text had no such lines, the new ones are appended at the end. Every line written
    // ends with '\n'.
    if (!serversWritten) writeServers();
    if (!searchWritten) writeSearch();
    return out;
}

// An empty name stands for the process's own namespace.
std::string ResolvConfPath(const std::string& namespaceName) {
    return namespaceName.empty() ? std::string("/etc/resolv.conf")
                                 : "/etc/netns/" + namespaceName + "/resolv.conf";
}

std::string ResolvConfManager(const std::string& path) {
    char target[PATH_MAX];
    // One byte is kept back from the buffer, so a longer target is cut at PATH_MAX - 1. When the
    // path is not a link or cannot be read, the result is empty.
    ssize_t n = readlink(path.c_str(), target, sizeof(target) - 1);
    if (n <= 0) return {};
    std::string link(target, static_cast<std::size_t>(n));
    struct Known {
        const char* part;
        const char* manager;
    };
    static const Known known[] = {
        {"/systemd/resolve/", "systemd-resolved"},
        {"/resolvconf/", "resolvconf"},
        {"/NetworkManager/", "NetworkManager"},
        {"/connman/", "connman"},
        {"/netconfig/", "netconfig"},
    };
    // The target is matched by substring, and the first entry of the table that matches wins.
    for (const auto& entry : known) {
        if (link.find(entry.part) != std::string::npos) return entry.manager;
    }
    return {};
}

std::string ReadResolvConf(const std::string& path) {
    if (DryRun()) {
        // What a dry run would have written, at the file a link leads to.
        char* real = realpath(path.c_str(), nullptr);
        // When realpath fails (no such file), the plan is looked up under the path as given. This
        // is the same key WriteResolvConf plans under.
        auto planned = PlannedFile(real ? std::string(real) : path);
        std::free(real);
        if (planned) return *planned;
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO, which fstat then rejects. A missing file
    // reads as empty text.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        throw HostCtlException("Cannot read " + path + ": " + Errno(errno));
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        throw HostCtlException("Cannot read " + path + ": not a regular file");
    }
    std::string text;
    // Reading is capped at 1 MiB; the EFBIG case reports a file over that cap.
    if (int error = ReadToEnd(fd, text, 1u << 20)) {
        if (error == EFBIG)
            throw HostCtlException("Cannot read " + path + ": larger than a resolver configuration can be");
        throw HostCtlException("Cannot read " + path + ": " + Errno(error));
    }
    return text;
}

void WriteResolvConf(const std::string& given, const std::string& text) {
    std::string path = given;
    // realpath fails for a file that does not exist yet, and then the path as given is written.
    if (char* real = realpath(given.c_str(), nullptr)) {
        path = real;  // a link: its target is written, the link stays
        std::free(real);
    }
    if (DryRun()) {
        Record(DescribeResolvConf(path, text));
        return PlanFile(path, text);
    }
    auto slash = path.rfind('/');
    // For "/etc/netns/ns1/resolv.conf" the directory is "/etc/netns/ns1". The loop then tries
    // "/etc", "/etc/netns" and "/etc/netns/ns1" in turn, creating each prefix that is missing.
    // EEXIST is accepted because the directory can appear between access and mkdir.
    std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    for (std::size_t at = 1; at <= dir.size(); ++at) {
        if (at < dir.size() && dir[at] != '/') continue;
        std::string part = dir.substr(0, at);
        if (access(part.c_str(), F_OK) != 0 && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            throw HostCtlException("Cannot write " + path + ": cannot create " + part + ": " + Errno(errno));
    }

    // The temporary file sits in the same directory, so the rename that replaces the file stays on
    // one filesystem. The process id keeps concurrent writers apart.
    const std::string temp = dir + "/.resolv.conf.hadro." + std::to_string(getpid());
    auto failed = ReplaceFile(path, temp, text, 0644);
    if (!failed) return;
    // Only a failed rename with EBUSY or EXDEV is taken for a mount point; a failure at any other
    // step, or with any other error, is thrown.
    const bool mountPoint =
        failed.step == WriteFailure::Step::kRename && (failed.error == EBUSY || failed.error == EXDEV);
    if (!mountPoint) throw HostCtlException("Cannot write " + path + ": " + Errno(failed.error));
    // A mount point (a resolv.conf bound into a container or namespace) cannot be replaced:
    // it is rewritten in place.
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) throw HostCtlException("Cannot write " + path + ": " + Errno(errno));
    int error = WriteAllAndSync(fd, text);
    close(fd);
    if (error) throw HostCtlException("Cannot write " + path + ": " + Errno(error));
}

}  // namespace TknCtl::Linux::Kernel
