// The netstacks of the Linux host, its IPv6 switch and its connections.
//
// A netstack is a network namespace: the default one is the namespace the program runs in,
// the others are the named namespaces of /run/netns. Its maximum number of connections is the
// namespace's net.core.somaxconn, its congestion-control algorithm net.ipv4.
// tcp_congestion_control, its IPv6 switch net.ipv6.conf.{all,default}.disable_ipv6; all three
// take effect at once, so a netstack's configured and current values are the same while it is
// enabled. A netstack added disabled lives in the host's document with its settings until it
// is enabled: then its namespace is made with them.
//
// The host's IPv6 switch ("network ip get") is that of the default netstack; "network ip set"
// switches IPv6 in every netstack the kernel has.
//
// Connections are the sockets sock_diag reports in the netstack's namespace; a socket's world
// is the process (lowest PID) that holds it open, 0 when none can be seen.
#include "network/netstack.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/netstacks.h"
#include "core/context.h"
#include "core/text.h"
#include "hostctl/exception.h"
#include "kernel/links.h"
#include "kernel/namespaces.h"
#include "kernel/processes.h"
#include "kernel/sockets.h"
#include "kernel/sysctl.h"
#include "network/areas.h"

namespace TknCtl::Linux {

using HostCtl::Lib::HostCtlException;
using nlohmann::json;

// ---------------------------------------------------------------- the document and names

NetstackRecords ParseNetstackRecords(const json& member) {
    // Validates the document's netstacks member and builds the records by key. A null member gives
    // no records. A bad key, an unknown field or a field of the wrong type throws invalid_argument
    // naming the key.
    NetstackRecords records;
    if (member.is_null()) return records;
    if (!member.is_object()) throw std::invalid_argument("not an object");
    for (const auto& [name, value] : member.items()) {
        const std::string& key = name;  // a lambda below captures it: clang 14 cannot capture a binding
        auto fault = [&](const std::string& what) {
            return std::invalid_argument(Lib::Quote(key) + ": " + what);
        };
        // Keys must be valid namespace names, because an enabled netstack is the named namespace
        // of its key.
        if (!Kernel::IsNamespaceName(key)) throw fault("no name a namespace can have");
        if (!value.is_object()) throw fault("not an object");
        NetstackRecord record;
        for (const auto& [field, item] : value.items()) {
            if (field == "name" && item.is_string()) {
                record.name = item.get<std::string>();
            } else if (field == "disabled" && item.is_boolean()) {
                record.disabled = item.get<bool>();
            } else if (field == "maxConnections" && item.is_number_unsigned() &&
                       item.get<std::uint64_t>() <= UINT32_MAX) {
                // Reached only for an unsigned number no greater than UINT32_MAX; for example,
                // 4294967296 or -1 falls through to the unknown-or-wrong-type fault.
                record.maxConnections = item.get<std::uint32_t>();
            } else if (field == "congestionControl" && item.is_string() && !item.get<std::string>().empty()) {
                // An empty congestionControl string is refused in the same way.
                record.congestionControl = item.get<std::string>();
            } else if (field == "ipv6Enabled" && item.is_boolean()) {
                record.ipv6Enabled = item.get<bool>();
            } else {
                throw fault("member " + Lib::Quote(field) + " is unknown or of the wrong type");
            }
        }
        // The check looks at the JSON itself, not at the record's defaults, so a disabled netstack
        // must spell out all three settings it will be created with.
        if (record.disabled && (!value.contains("maxConnections") || !value.contains("congestionControl") ||
                                !value.contains("ipv6Enabled"))) {
            throw fault("a disabled netstack needs maxConnections, congestionControl and ipv6Enabled");
        }
        records.emplace(key, std::move(record));
    }
    return records;
}

json NetstackRecordsJson(const NetstackRecords& records) {
    // The inverse of ParseNetstackRecords. Only what the kernel cannot hold is written: a display
    // name and, for a disabled netstack, its settings.
    json member = json::object();
    for (const auto& [key, record] : records) {
        if (record.name.empty() && !record.disabled) continue;  // nothing the kernel does not hold
        json value = json::object();
        if (!record.name.empty()) value["name"] = record.name;
        if (record.disabled) {
            value["disabled"] = true;
            value["maxConnections"] = record.maxConnections;
            value["congestionControl"] = record.congestionControl;
            value["ipv6Enabled"] = record.ipv6Enabled;
        }
        member[key] = std::move(value);
    }
    return member;
}

std::string KernelAlgorithm(const std::string& hostName) {
    // The host calls Reno "newreno" and the kernel calls it "reno". This function and
    // HostAlgorithm translate only that name and pass every other through unchanged, so "cubic"
    // stays "cubic".
    return hostName == "newreno" ? "reno" : hostName;
}

std::string HostAlgorithm(const std::string& kernelName) {
    return kernelName == "reno" ? "newreno" : kernelName;
}

namespace {

// Splits on any run of whitespace, which matches the kernel's space-separated algorithm lists.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Matches whole words only, so "reno" is not found in "newreno cubic".
bool Holds(const std::string& list, const std::string& word) {
    auto words = Words(list);
    return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

std::string HostAlgorithmList(const std::string& kernelList) {
    std::string out;
    for (const auto& word : Words(kernelList))
        out += (out.empty() ? "" : ", ") + HostAlgorithm(word);
    return out.empty() ? "none" : out;
}

std::string AlgorithmRefusal(const std::string& netstack, const std::string& algorithm,
                             const std::string& allowed, const std::string& available) {
    // Returns the refusal text, or an empty string when the algorithm is both available and
    // allowed. Availability is checked first, so an algorithm the kernel lacks is reported as
    // unavailable even when the allowed list is also empty.
    std::string kernelName = KernelAlgorithm(algorithm);
    if (!Holds(available, kernelName)) {
        return "Congestion-control algorithm " + Lib::Quote(algorithm) +
               " is not available in the kernel, which offers " + HostAlgorithmList(available) +
               " (net.ipv4.tcp_available_congestion_control)";
    }
    if (!Holds(allowed, kernelName)) {
        return "Congestion-control algorithm " + Lib::Quote(algorithm) +
               " is not allowed in netstack instance " + Lib::Quote(netstack) + ": the kernel allows " +
               HostAlgorithmList(allowed) + " there (net.ipv4.tcp_allowed_congestion_control)";
    }
    return {};
}

// ---------------------------------------------------------------- the area

namespace {

// Setting names are relative to /proc/sys/net, the form ReadSysctl and WriteSysctl take.
constexpr const char* kSomaxconn = "core/somaxconn";
constexpr const char* kAlgorithm = "ipv4/tcp_congestion_control";
constexpr const char* kAllowed = "ipv4/tcp_allowed_congestion_control";
constexpr const char* kAvailable = "ipv4/tcp_available_congestion_control";
constexpr const char* kIpv6All = "ipv6/conf/all/disable_ipv6";
constexpr const char* kIpv6Default = "ipv6/conf/default/disable_ipv6";

// Devices every new namespace gets from the tunnel drivers loaded (their fallback devices):
// they go with the namespace and are nobody's interfaces.
bool IsNamespaceDevice(const Kernel::Link& link) {
    static const std::pair<const char*, const char*> kFallbacks[] = {
        {"ipip", "tunl0"},           {"gre", "gre0"},    {"gretap", "gretap0"},
        {"erspan", "erspan0"},       {"sit", "sit0"},    {"ip6tnl", "ip6tnl0"},
        {"ip6gre", "ip6gre0"},       {"vti", "ip_vti0"}, {"vti6", "ip6_vti0"},
        {"ip6erspan", "ip6erspan0"},
    };
    // The loopback device is recognised either by its flag or by its name.
    if (link.loopback || link.name == "lo") return true;
    for (const auto& [kind, name] : kFallbacks) {
        // Both kind and name must match, so a user-made gre tunnel with another name still counts
        // as an interface in use.
        if (link.kind == kind && link.name == name) return true;
    }
    return false;
}

std::uint32_t HostTcpState(int kernelState) {
    // The host's indices: 0 CLOSED, 1 LISTEN, 2 SYN_SENT, 3 SYN_RCVD, 4 ESTABLISHED,
    // 5 CLOSE_WAIT, 6 FIN_WAIT_1, 7 CLOSING, 8 LAST_ACK, 9 FIN_WAIT_2, 10 TIME_WAIT.
    switch (kernelState) {
        // SYN_RECV and NEW_SYN_RECV both map to 3, so the host cannot tell them apart.
        case Kernel::kTcpEstablished:
            return 4;
        case Kernel::kTcpSynSent:
            return 2;
        case Kernel::kTcpSynRecv:
        case Kernel::kTcpNewSynRecv:
            return 3;
        case Kernel::kTcpFinWait1:
            return 6;
        case Kernel::kTcpFinWait2:
            return 9;
        case Kernel::kTcpTimeWait:
            return 10;
        case Kernel::kTcpClose:
            return 0;
        case Kernel::kTcpCloseWait:
            return 5;
        case Kernel::kTcpLastAck:
            return 8;
        case Kernel::kTcpListen:
            return 1;
        case Kernel::kTcpClosing:
            return 7;
        default:
            return 11;  // no state the host names
    }
}

[[noreturn]] void NoSuchNetstack(const std::string& key) {
    throw HostCtlException("Netstack instance " + Lib::Quote(key) + " does not exist");
}

std::string Setting(const char* name) {
    // Prefixes "net." for messages that name the setting.
    return std::string("net.") + name;
}

// Implements the netstack backend over network namespaces and the document's netstacks member.
// Enabled netstacks are read and changed in the kernel; disabled ones are changed only in their
// records. Every change calls BeginChange before it alters anything.
class LinuxNetstacks final : public Backend::Netstacks {
public:
    explicit LinuxNetstacks(Context& context) : context_(context) {}

    std::vector<Backend::NetstackEntry> List() override {
        auto records = Records();
        std::vector<Backend::NetstackEntry> list;
        // A set holds the named keys, which merges the context's netstacks with disabled records
        // without duplicates and orders them by key.
        std::set<std::string> named;
        for (const auto& key : context_.Netstacks()) {
            if (key != Context::kDefaultNetstack) named.insert(key);
        }
        for (const auto& [key, record] : records) {
            if (record.disabled && key != Context::kDefaultNetstack) named.insert(key);
        }
        // Entry always returns a value for the default key, so the default netstack is always
        // listed first and the dereference is safe.
        list.push_back(*Entry(Context::kDefaultNetstack, records));
        for (const auto& key : named) {
            // A key with neither a namespace nor a disabled record gets no entry and is left out.
            if (auto entry = Entry(key, records)) list.push_back(std::move(*entry));
        }
        return list;
    }

    std::optional<Backend::NetstackEntry> Find(const std::string& key) override {
        return Entry(key, Records());
    }

    Backend::NetstackSettings ReadSettings(const std::string& key) override {
        auto entry = Require(key);
        Backend::NetstackSettings settings;
        // A disabled netstack reports its stored settings; its current values stay at their
        // defaults, since it has no namespace.
        if (!entry.enabled) {
            auto records = Records();
            const auto& record = Disabled(records, key);
            settings.maxConnections = record.maxConnections;
            settings.congestionControl = record.congestionControl;
            settings.ipv6Enabled = record.ipv6Enabled;
            return settings;
        }
        auto ns = context_.NamespaceOf(key);
        settings.maxConnections = settings.currentMaxConnections = ReadNumber(ns, kSomaxconn);
        settings.congestionControl = HostAlgorithm(ReadText(ns, kAlgorithm));
        settings.ipv6Enabled = settings.currentIpv6Enabled = Ipv6On(ns);
        return settings;
    }

    void Add(const std::string& key, const std::string& name, const Backend::NetstackSettings& settings,
             bool disabled) override {
        context_.BeginChange();
        auto records = Records();
        NetstackRecord record;
        // A name equal to the key is stored as empty, so the document holds only names that
        // differ; Entry then falls back to the key.
        record.name = name == key ? std::string() : name;
        if (disabled) {
            // The namespace will be made with these: refuse now what the kernel would then.
            if (std::string why = Refusal(key, settings.congestionControl); !why.empty())
                throw HostCtlException(why);
            record.disabled = true;
            record.maxConnections = settings.maxConnections;
            record.congestionControl = settings.congestionControl;
            record.ipv6Enabled = settings.ipv6Enabled;
        } else {
            // The namespace is created before the record is stored, so a failed Create leaves the
            // document untouched.
            Create(key, settings);
        }
        // For an enabled netstack the record keeps only the name, and NetstackRecordsJson drops
        // the record when that name is empty.
        records[key] = record;
        Store(records);
    }

    void Remove(const std::string& key, bool /*force: the same rules hold either way*/) override {
        auto entry = Require(key);
        context_.BeginChange();
        if (entry.enabled) {
            // Refused while the namespace holds interfaces other than the loopback and the tunnel
            // fallback devices.
            RefuseWhileInUse(key, "removed");
            Kernel::DeleteNamedNamespace(key);
            // In a dry run nothing was deleted, so the existence check is skipped.
            Check(Kernel::DryRun() || !Kernel::NamedNamespaceExists(key),
                  "Network namespace " + key + " is still there after its removal");
        }
        // A disabled netstack may have its resolver file waiting for it too.
        if (!Kernel::RemoveNamespaceFiles(key)) {
            context_.Warn(std::string(Kernel::kNamespaceFiles) + "/" + key +
                          " is kept: it holds files other than resolv.conf");
        }
        // The records are read again after the kernel work, and the key is erased whether or not
        // it had a record.
        auto records = Records();
        records.erase(key);
        Store(records);
    }

    void SetName(const std::string& key, const std::string& name) override {
        Require(key);
        context_.BeginChange();
        auto records = Records();
        // operator[] creates a record for an enabled netstack that had none, so it can carry the
        // name.
        auto& record = records[key];
        record.name = name == key ? std::string() : name;
        Store(records);
    }

    void SetMaxConnections(const std::string& key, std::uint32_t maxConnections) override {
        auto entry = Require(key);
        context_.BeginChange();
        if (!entry.enabled) {
            // A disabled netstack's setting lives only in its record.
            return ChangeRecord(key, [&](NetstackRecord& record) { record.maxConnections = maxConnections; });
        }
        auto ns = context_.NamespaceOf(key);
        // The value is written only when it differs from the kernel's, so an unchanged setting
        // causes no write.
        if (ReadNumber(ns, kSomaxconn) != maxConnections) ApplyMaxConnections(ns, key, maxConnections);
    }

    void SetCongestionControl(const std::string& key, const std::string& algorithm) override {
        auto entry = Require(key);
        context_.BeginChange();
        if (!entry.enabled) {
            // Checked now against the program's own namespace, so a later Enable does not fail
            // while creating the namespace.
            if (std::string why = Refusal(key, algorithm); !why.empty()) throw HostCtlException(why);
            return ChangeRecord(key, [&](NetstackRecord& record) { record.congestionControl = algorithm; });
        }
        auto ns = context_.NamespaceOf(key);
        // Compared in the kernel's naming, so setting "newreno" on a namespace that reports "reno"
        // causes no write.
        if (ReadText(ns, kAlgorithm) != KernelAlgorithm(algorithm)) ApplyAlgorithm(ns, key, algorithm);
    }

    void SetIpv6Enabled(const std::string& key, bool enabled) override {
        auto entry = Require(key);
        context_.BeginChange();
        if (!entry.enabled) {
            return ChangeRecord(key, [&](NetstackRecord& record) { record.ipv6Enabled = enabled; });
        }
        auto ns = context_.NamespaceOf(key);
        if (Ipv6On(ns) != enabled) ApplyIpv6(ns, key, enabled);
    }

    void Enable(const std::string& key) override {
        auto entry = Require(key);
        context_.BeginChange();
        if (entry.enabled) return;
        auto records = Records();
        // Disabled throws when the key has no record or the record is not marked disabled.
        auto& record = Disabled(records, key);
        Backend::NetstackSettings settings;
        settings.maxConnections = record.maxConnections;
        settings.congestionControl = record.congestionControl;
        settings.ipv6Enabled = record.ipv6Enabled;
        // The namespace is made before the record changes, so a failed Create leaves the disabled
        // record as it was.
        Create(key, settings);
        // Only the name is kept; the settings are cleared because the kernel now holds them.
        records[key] = NetstackRecord{record.name, false, 0, {}, false};
        Store(records);
    }

    void Disable(const std::string& key) override {
        auto entry = Require(key);
        context_.BeginChange();
        if (!entry.enabled) return;
        RefuseWhileInUse(key, "disabled");
        // The settings are read before the namespace is deleted, because until then they exist
        // only in the kernel.
        auto settings = ReadSettings(key);
        auto records = Records();
        NetstackRecord record;
        // count is checked first, so a missing record is not created just to read an empty name.
        record.name = records.count(key) ? records[key].name : std::string();
        record.disabled = true;
        record.maxConnections = settings.maxConnections;
        record.congestionControl = settings.congestionControl;
        record.ipv6Enabled = settings.ipv6Enabled;
        Kernel::DeleteNamedNamespace(key);
        Check(Kernel::DryRun() || !Kernel::NamedNamespaceExists(key),
              "Network namespace " + key + " is still there after its removal");
        records[key] = record;
        Store(records);
    }

    // The host-wide switch is read from the program's own namespace, which is the default
    // netstack.
    bool IsIpv6Enabled() override { return Ipv6On(Kernel::Namespace::Own()); }

    void SetIpv6EnabledEverywhere(bool enabled) override {
        context_.BeginChange();
        // Iterates the netstacks the context knows; the records of disabled netstacks are not
        // changed here.
        for (const auto& key : context_.Netstacks()) {
            auto ns = context_.NamespaceOf(key);
            if (Ipv6On(ns) != enabled) ApplyIpv6(ns, key, enabled);
        }
    }

    std::vector<HostCtl::Network::TcpIpConnection> Connections(const std::string& netstack,
                                                               Backend::ConnectionClass kind) override {
        auto entry = Require(netstack);
        std::vector<HostCtl::Network::TcpIpConnection> out;
        // seen_ is cleared on every call, even for a disabled netstack, so WorldName remembers
        // only the owners from the latest listing.
        seen_.clear();
        if (!entry.enabled) return out;  // no namespace: no sockets
        auto sockets = Kernel::ListSockets(context_.NamespaceOf(netstack), KernelKind(kind));
        std::set<std::uint64_t> inodes;
        for (const auto& socket : sockets) {
            // Inode 0 cannot be matched to a holder, so it is left out of the owner search.
            if (socket.inode != 0) inodes.insert(socket.inode);
        }
        auto owners = Kernel::SocketOwners(inodes);
        out.reserve(sockets.size());
        for (const auto& socket : sockets) {
            HostCtl::Network::TcpIpConnection c;
            c.recvQ = socket.receiveQueue;
            c.sendQ = socket.sendQueue;
            c.localAddress = socket.localAddress;
            c.localPort = socket.localPort;
            c.foreignAddress = socket.remoteAddress;
            c.foreignPort = socket.remotePort;
            c.state = HostTcpState(socket.state);
            c.ccAlgo = HostAlgorithm(socket.congestionControl);
            // A socket whose owner cannot be seen gets no worldId assigned here and no seen_
            // entry.
            if (auto owner = owners.find(socket.inode); socket.inode != 0 && owner != owners.end()) {
                c.worldId = owner->second.pid;
                // The name is remembered so WorldName can still answer after the process has
                // exited.
                seen_[owner->second.pid] = owner->second.name;
            }
            out.push_back(std::move(c));
        }
        return out;
    }

    std::string WorldName(std::uint32_t worldId) override {
        if (worldId == 0) return {};
        // The name the process had when its sockets were listed, should it have ended since.
        if (auto it = seen_.find(worldId); it != seen_.end()) return it->second;
        // A PID not in seen_ is looked up live, and a process that no longer exists raises an
        // error.
        if (auto name = Kernel::ProcessName(worldId)) return *name;
        throw HostCtlException("World " + std::to_string(worldId) + " does not exist");
    }

private:
    NetstackRecords Records() {
        // The member is parsed on each call, so every change works on the document as it is now. A
        // malformed member is passed to Refuse with the parse error.
        try {
            return ParseNetstackRecords(context_.GetDocument().Read(kNetstacksMember));
        } catch (const std::invalid_argument& fault) {
            context_.GetDocument().Refuse(kNetstacksMember, fault.what());
        }
    }

    void Store(const NetstackRecords& records) {
        const json& current = context_.GetDocument().Read(kNetstacksMember);
        json wanted = NetstackRecordsJson(records);
        // Nothing is written when nothing changes, and an absent member stays absent instead of
        // becoming an empty object.
        if (current == wanted || (current.is_null() && records.empty())) return;
        context_.GetDocument().Write(kNetstacksMember) = std::move(wanted);
    }

    template <class Change>
    void ChangeRecord(const std::string& key, Change change) {
        auto records = Records();
        change(Disabled(records, key));
        Store(records);
    }

    // The record of a netstack kept disabled (read again once the document is locked).
    static NetstackRecord& Disabled(NetstackRecords& records, const std::string& key) {
        auto it = records.find(key);
        if (it == records.end() || !it->second.disabled) NoSuchNetstack(key);
        return it->second;
    }

    // The display name defaults to the key. The default key, or a key whose named namespace
    // exists, is enabled. Otherwise a disabled record gives a disabled entry, and anything else is
    // no netstack. An empty key is never a netstack.
    std::optional<Backend::NetstackEntry> Entry(const std::string& key, const NetstackRecords& records) {
        if (key.empty()) return std::nullopt;
        auto record = records.find(key);
        Backend::NetstackEntry entry{key, key, false};
        if (record != records.end() && !record->second.name.empty()) entry.name = record->second.name;
        // The kernel is checked first, so a key with both a namespace and a disabled record shows
        // as enabled.
        if (key == Context::kDefaultNetstack || Kernel::NamedNamespaceExists(key)) {
            entry.enabled = true;
            return entry;
        }
        if (record != records.end() && record->second.disabled) return entry;
        return std::nullopt;
    }

    Backend::NetstackEntry Require(const std::string& key) {
        auto entry = Find(key);
        if (!entry) NoSuchNetstack(key);
        return *entry;
    }

    static void Check(bool ok, const std::string& message) {
        if (!ok) throw HostCtlException(message);
    }

    static std::string ReadText(const Kernel::Namespace& ns, const char* name) {
        auto value = Kernel::ReadSysctl(ns, name);
        if (!value) throw HostCtlException("The kernel has no setting " + Setting(name));
        return *value;
    }

    static std::uint32_t ReadNumber(const Kernel::Namespace& ns, const char* name) {
        std::string text = ReadText(ns, name);
        std::int64_t value = -1;
        // Parsed as 64-bit, so the range check can catch negative and oversized text: "-1",
        // "4294967296" and "12abc" are all refused.
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > UINT32_MAX)
            throw HostCtlException("The kernel setting " + Setting(name) +
                                   " holds no count: " + Lib::Quote(text));
        return static_cast<std::uint32_t>(value);
    }

    // IPv6 is on when neither the interfaces there nor those to come disable it; off where
    // the kernel has no IPv6.
    static bool Ipv6On(const Kernel::Namespace& ns) {
        auto all = Kernel::ReadSysctl(ns, kIpv6All);
        auto fresh = Kernel::ReadSysctl(ns, kIpv6Default);
        // Both settings must read exactly "0"; a missing setting, as on a kernel without IPv6,
        // counts as off.
        return all && fresh && *all == "0" && *fresh == "0";
    }

    // The presence of the all/disable_ipv6 setting stands for the kernel having IPv6.
    static bool HasIpv6(const Kernel::Namespace& ns) { return Kernel::ReadSysctl(ns, kIpv6All).has_value(); }

    // Why the kernel would bar the algorithm in a namespace other than the program's, or empty.
    std::string Refusal(const std::string& key, const std::string& algorithm) {
        // The lists come from the program's own namespace, because the one being checked may not
        // exist yet. A missing list reads as empty, so any algorithm would then be refused as
        // unavailable.
        auto own = Kernel::Namespace::Own();
        return AlgorithmRefusal(key, algorithm, Kernel::ReadSysctl(own, kAllowed).value_or(""),
                                Kernel::ReadSysctl(own, kAvailable).value_or(""));
    }

    // Makes the namespace of a netstack with its settings; a namespace that cannot take them
    // goes again.
    void Create(const std::string& key, const Backend::NetstackSettings& settings) {
        // The namespace is added first so its settings can be written into it; a dry run plans
        // them instead.
        Kernel::AddNamedNamespace(key);
        auto ns = Kernel::Namespace::Named(key);
        if (Kernel::DryRun()) return CreateDryRun(key, ns, settings);
        try {
            ApplyMaxConnections(ns, key, settings.maxConnections);
            // The algorithm is written only when the new namespace does not already start with it.
            if (ReadText(ns, kAlgorithm) != KernelAlgorithm(settings.congestionControl))
                ApplyAlgorithm(ns, key, settings.congestionControl);
            // A kernel without IPv6 makes netstacks without it: "Current IPv6 Enabled" says so.
            if (HasIpv6(ns) && Ipv6On(ns) != settings.ipv6Enabled) ApplyIpv6(ns, key, settings.ipv6Enabled);
        } catch (...) {
            // Any failure removes the namespace again, so no half-configured netstack is left
            // behind, then rethrows.
            Kernel::DeleteNamedNamespace(key);
            throw;
        }
        if (!Kernel::MakeNamespaceFiles(key)) {
            context_.Warn("cannot make " + std::string(Kernel::kNamespaceFiles) + "/" + key +
                          ": the netstack has no files of its own for `ip netns exec`");
        }
    }

    // A dry run makes no namespace, so it cannot read what a new one starts with: each setting is
    // listed as the real run writes it where it differs from that, and refused as the kernel
    // would refuse it (an algorithm it bars in other namespaces, IPv6 it does not have).
    void CreateDryRun(const std::string& key, const Kernel::Namespace& ns,
                      const Backend::NetstackSettings& settings) {
        try {
            Kernel::WriteSysctl(ns, kSomaxconn, std::to_string(settings.maxConnections));
            ApplyAlgorithm(ns, key, settings.congestionControl);
            // IPv6 support is judged from the program's own namespace, because the planned
            // namespace cannot be read.
            if (HasIpv6(Kernel::Namespace::Own())) {
                Kernel::WriteSysctl(ns, kIpv6All, settings.ipv6Enabled ? "0" : "1");
                Kernel::WriteSysctl(ns, kIpv6Default, settings.ipv6Enabled ? "0" : "1");
            } else if (settings.ipv6Enabled) {
                throw HostCtlException("IPv6 cannot be enabled in netstack instance " + Lib::Quote(key) +
                                       ": the kernel has no IPv6 (net.ipv6 settings are missing)");
            }
        } catch (const HostCtlException&) {
            Kernel::DeleteNamedNamespace(key);  // as the real run takes it away again
            throw;
        }
        Kernel::MakeNamespaceFiles(key);
    }

    void ApplyMaxConnections(const Kernel::Namespace& ns, const std::string& key, std::uint32_t value) {
        Kernel::WriteSysctl(ns, kSomaxconn, std::to_string(value));
        if (Kernel::DryRun()) return;  // nothing written to read back, here and below
        // The value is read back, so a value the kernel did not keep is reported.
        std::uint32_t now = ReadNumber(ns, kSomaxconn);
        Check(now == value, "Netstack instance " + Lib::Quote(key) + " has " + std::to_string(now) +
                                " as its maximum number of connections after " + std::to_string(value) +
                                " was set");
    }

    void ApplyAlgorithm(const Kernel::Namespace& ns, const std::string& key, const std::string& algorithm) {
        std::string kernelName = KernelAlgorithm(algorithm);
        if (Kernel::DryRun()) {
            // The kernel would refuse an algorithm it does not offer, or one it bars in a
            // namespace other than its first: refused here as it would be.
            // (A namespace the dry run would make has the lists of the program's own.)
            const auto from = Kernel::IsPlannedNamespace(ns) ? Kernel::Namespace::Own() : ns;
            const std::string available = Kernel::ReadSysctl(from, kAvailable).value_or("");
            // In the program's own namespace the allowed list does not apply, so the available
            // list stands in for it.
            const std::string allowed =
                ns.IsOwn() ? available : Kernel::ReadSysctl(from, kAllowed).value_or("");
            if (std::string why = AlgorithmRefusal(key, algorithm, allowed, available); !why.empty())
                throw HostCtlException(why);
            return Kernel::WriteSysctl(ns, kAlgorithm, kernelName);
        }
        // A failed write is explained with the namespace's own lists when they show why; otherwise
        // the kernel's error is passed on.
        try {
            Kernel::WriteSysctl(ns, kAlgorithm, kernelName);
        } catch (const HostCtlException& refused) {
            std::string why = AlgorithmRefusal(key, algorithm, Kernel::ReadSysctl(ns, kAllowed).value_or(""),
                                               Kernel::ReadSysctl(ns, kAvailable).value_or(""));
            throw HostCtlException(why.empty() ? refused.what() : why);
        }
        // Read back in the kernel's naming and reported in the host's.
        std::string now = ReadText(ns, kAlgorithm);
        Check(now == kernelName, "Netstack instance " + Lib::Quote(key) +
                                     " uses congestion-control algorithm " + Lib::Quote(HostAlgorithm(now)) +
                                     " after " + Lib::Quote(algorithm) + " was set");
    }

    void ApplyIpv6(const Kernel::Namespace& ns, const std::string& key, bool enabled) {
        // Without IPv6, a request to disable it is already met and succeeds silently; a request to
        // enable it is refused.
        if (!HasIpv6(ns)) {
            if (!enabled) return;
            throw HostCtlException("IPv6 cannot be enabled in netstack instance " + Lib::Quote(key) +
                                   ": the kernel has no IPv6 (net.ipv6 settings are missing)");
        }
        // "all" changes every interface there, "default" those to come.
        Kernel::WriteSysctl(ns, kIpv6All, enabled ? "0" : "1");
        Kernel::WriteSysctl(ns, kIpv6Default, enabled ? "0" : "1");
        if (Kernel::DryRun()) return;
        // Verified through Ipv6On, which needs both settings to read "0".
        Check(Ipv6On(ns) == enabled, std::string("IPv6 is still ") + (enabled ? "disabled" : "enabled") +
                                         " in netstack instance " + Lib::Quote(key) + " after it was " +
                                         (enabled ? "enabled" : "disabled"));
    }

    // A namespace goes with its interfaces: refused while it has any.
    void RefuseWhileInUse(const std::string& key, const char* what) {
        std::string names;
        // Devices that belong to the namespace itself are ignored; every other name is collected,
        // so the message lists all of them.
        for (const auto& link : Kernel::ListLinks(context_.NamespaceOf(key))) {
            if (IsNamespaceDevice(link)) continue;
            names += (names.empty() ? "" : ", ") + link.name;
        }
        if (!names.empty()) {
            throw HostCtlException("Netstack instance " + Lib::Quote(key) + " cannot be " + what +
                                   " while interfaces use it: " + names);
        }
    }

    // kIp, and any value not listed, map to raw sockets.
    static Kernel::SocketKind KernelKind(Backend::ConnectionClass kind) {
        switch (kind) {
            case Backend::ConnectionClass::kTcp:
                return Kernel::SocketKind::kTcp;
            case Backend::ConnectionClass::kUdp:
                return Kernel::SocketKind::kUdp;
            case Backend::ConnectionClass::kIp:
                break;
        }
        return Kernel::SocketKind::kRaw;
    }

    Context& context_;
    // The owners of the sockets last listed, by PID.
    std::map<std::uint32_t, std::string> seen_;
};

}  // namespace

std::unique_ptr<Backend::Netstacks> MakeNetstacks(Context& context) {
    return std::make_unique<LinuxNetstacks>(context);
}

}  // namespace TknCtl::Linux
