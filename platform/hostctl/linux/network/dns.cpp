// The resolver configuration of the Linux host's netstacks: resolv.conf of each namespace.
#include <memory>

#include "backend/dns.h"
#include "core/context.h"
#include "hostctl/exception.h"
#include "kernel/resolv.h"
#include "network/areas.h"
#include "network/netstack.h"

namespace TknCtl::Linux {

namespace {

using HostCtl::Lib::HostCtlException;

// Backs each netstack's resolver configuration with the resolv.conf file of its namespace, whose
// path PathOf chooses.
class LinuxDns final : public Backend::Dns {
public:
    explicit LinuxDns(Context& context) : context_(context) {}

    void Read(const std::string& netstack, std::vector<std::string>& servers,
              std::vector<std::string>& searchDomains) override {
        auto config = Kernel::ParseResolvConf(Kernel::ReadResolvConf(PathOf(netstack)));
        servers = std::move(config.servers);
        searchDomains = std::move(config.searchDomains);
    }

    void Write(const std::string& netstack, const std::vector<std::string>& servers,
               const std::vector<std::string>& searchDomains) override {
        std::string path = PathOf(netstack);
        // The current text is passed to UpdateResolvConf together with the wanted servers and
        // search domains.
        std::string text = Kernel::ReadResolvConf(path);
        auto current = Kernel::ParseResolvConf(text);
        // An unchanged configuration returns before the manager check and BeginChange, so a no-op
        // write succeeds even on a managed file and starts no change.
        if (current.servers == servers && current.searchDomains == searchDomains) return;
        // A non-empty manager name refuses the write and points the user to that manager.
        if (std::string manager = Kernel::ResolvConfManager(path); !manager.empty()) {
            throw HostCtlException(path + " is managed by " + manager +
                                   ": change the resolver configuration through " + manager);
        }
        context_.BeginChange();
        Kernel::WriteResolvConf(path, Kernel::UpdateResolvConf(text, {servers, searchDomains}));
        if (Kernel::DryRun()) return;  // nothing written to read back
        // The file is read back and compared, so a write that did not take effect raises an error.
        auto written = Kernel::ParseResolvConf(Kernel::ReadResolvConf(path));
        if (written.servers != servers || written.searchDomains != searchDomains)
            throw HostCtlException(path + " does not hold the configuration written to it");
    }

private:
    // A netstack kept disabled in the host's document has no namespace yet, but its file is
    // where its namespace will find it.
    std::string PathOf(const std::string& netstack) const {
        // HasNetstack is checked first, so the document is read only for netstacks the context
        // does not know. Every other netstack takes the path named after its namespace.
        if (!context_.HasNetstack(netstack) && IsKeptDisabled(netstack))
            return Kernel::ResolvConfPath(netstack);
        return Kernel::ResolvConfPath(context_.NamespaceOf(netstack).Name());
    }

    bool IsKeptDisabled(const std::string& netstack) const {
        try {
            // A malformed netstacks member is passed to Refuse together with the parse error's
            // text.
            auto records = ParseNetstackRecords(context_.GetDocument().Read(kNetstacksMember));
            auto it = records.find(netstack);
            return it != records.end() && it->second.disabled;
        } catch (const std::invalid_argument& fault) {
            context_.GetDocument().Refuse(kNetstacksMember, fault.what());
        }
    }

    Context& context_;
};

}  // namespace

std::unique_ptr<Backend::Dns> MakeDns(Context& context) {
    return std::make_unique<LinuxDns>(context);
}

}  // namespace TknCtl::Linux
