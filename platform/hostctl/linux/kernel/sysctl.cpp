/*
 * Reads and writes the kernel's network settings under /proc/sys/net inside a given namespace. A
 * setting name is a path below /proc/sys/net, such as core/somaxconn; PathOf rejects empty names
 * and names containing "..". OpenIn opens the file while Namespace::Run has switched into the
 * namespace, and carries errno back out so callers can report it. In a dry run, ReadSysctl returns
 * a planned value first, and WriteSysctl records a description and plans the value instead of
 * writing it, so a later read in the same run sees it.
 */
#include "kernel/sysctl.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hostctl/exception.h"
#include "kernel/describe.h"
#include "kernel/dryrun.h"
#include "kernel/files.h"

namespace TknCtl::Linux::Kernel {

using HostCtl::Lib::HostCtlException;

namespace {

std::string PathOf(const std::string& name) {
    if (name.empty() || name.find("..") != std::string::npos)
        throw HostCtlException("Invalid kernel setting " + name);
    return "/proc/sys/net/" + name;
}

// Opens the file inside the namespace: /proc/sys/net shows the namespace of the one that
// opens it, for as long as the file stays open.
int OpenIn(const Namespace& ns, const std::string& path, int flags) {
    int fd = -1;
    int error = 0;
    ns.Run([&] {
        fd = open(path.c_str(), flags | O_CLOEXEC);
        error = errno;
    });
    // errno is restored after Run returns, so the caller reports the open's error and not anything
    // later in Run.
    errno = error;
    return fd;
}

}  // namespace

std::optional<std::string> ReadSysctl(const Namespace& ns, const std::string& name) {
    if (DryRun()) {
        if (auto planned = PlannedSysctl(ns, name)) return planned;
    }
    std::string path = PathOf(name);
    int fd = OpenIn(ns, path, O_RDONLY);
    if (fd < 0) {
        // A setting the kernel does not have reads as no value rather than as an error; HasIpv6 in
        // the netstack code depends on this.
        if (errno == ENOENT) return std::nullopt;
        throw HostCtlException("Cannot read kernel setting net." + name + ": " + std::strerror(errno));
    }
    std::string text;
    if (int error = ReadToEnd(fd, text))
        throw HostCtlException("Cannot read kernel setting net." + name + ": " + std::strerror(error));
    // Strips the trailing newline the kernel appends, and any trailing spaces, so "0\n" compares
    // equal to "0".
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

void WriteSysctl(const Namespace& ns, const std::string& name, const std::string& value) {
    if (DryRun()) {
        Record(DescribeSysctl(name, value), ns);
        return PlanSysctl(ns, name, value);
    }
    std::string path = PathOf(name);
    int fd = OpenIn(ns, path, O_WRONLY);
    if (fd < 0)
        throw HostCtlException("Cannot change kernel setting net." + name + ": " + std::strerror(errno));
    std::string text = value + "\n";
    ssize_t n;
    do {
        n = write(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    // errno is saved before close, which may change it.
    int error = errno;
    close(fd);
    if (n < 0)
        throw HostCtlException("Cannot set kernel setting net." + name + " to " + value + ": " +
                               std::strerror(error));
}

}  // namespace TknCtl::Linux::Kernel
