// The policies of the Linux host's switches and port groups in kernel terms: port flags and
// static forwarding entries (security), root token buckets (shaping), and the one active
// uplink a bridge can have without the bonding driver (teaming). network/vswitch.h says how.
#include <algorithm>
#include <map>

#include "core/context.h"
#include "hostctl/exception.h"
#include "kernel/links.h"
#include "network/vswitch.h"

namespace TknCtl::Linux {

using HostCtl::Lib::HostCtlException;
namespace Net = HostCtl::Network;

namespace {

// A frame of a port: its MTU with the Ethernet header, and with a VLAN tag besides.
constexpr unsigned kEthernetHeader = 14;
// Sizes a peak bucket for one full tagged frame. For example, MTU 1500 gives 1500 + 14 + 4 = 1518
// bytes.
constexpr unsigned kVlanTag = 4;

// Truncates bits per second to whole kilobits for messages: 100000000 gives "100000 Kbps", and
// anything under 1000 shows as "0 Kbps".
std::string Kbps(std::uint64_t bps) {
    return std::to_string(bps / 1000) + " Kbps";
}

// Dividing bytes by 128 gives kibibits (bytes × 8 / 1024). For example, 104857600 bytes gives
// "819200 Kib".
std::string Kib(std::uint64_t bytes) {
    return std::to_string(bytes / 128) + " Kib";
}

// Ends a teaming refusal. With the driver present the policy is still refused, since the host does
// not drive bonds.
std::string BondingText(bool bonding) {
    return bonding ? "which the Linux host does not use yet"
                   : "which this kernel does not have (CONFIG_BONDING)";
}

// The burst a kernel reads back for one asked: the bucket goes through microseconds and ticks
// of 64 ns on its way, so it may come back off by a couple of microseconds' worth of bytes.
bool SameBurst(std::uint32_t asked, std::uint32_t got, std::uint32_t rate) {
    // The slack is two microseconds of bytes at the rate plus 16 bytes. For example, at 12500000
    // bytes/s (100 Mbit/s) it is 25 + 16 = 41 bytes. The 2ull keeps the product 64-bit for any
    // 32-bit rate.
    const std::uint64_t slack = 2ull * rate / 1000000 + 16;
    // Takes the distance in whichever direction is positive, so the unsigned subtraction never
    // wraps.
    return (asked > got ? asked - got : got - asked) <= slack;
}

// Rates must come back exactly, while bursts may drift within the slack. The peak bucket counts
// only when a peak rate was asked, and the limit is not compared. Used both to skip rewriting a
// bucket that already matches and to check the kernel after writing one.
bool SameBucket(const Kernel::TokenBucket& asked, const Kernel::TokenBucket& got) {
    return asked.rate == got.rate && asked.peakRate == got.peakRate &&
           SameBurst(asked.burst, got.burst, asked.rate) &&
           (asked.peakRate == 0 || SameBurst(asked.peakBucket, got.peakBucket, asked.peakRate));
}

}  // namespace

// ---------------------------------------------------------------- plain rules

Net::PortSecurityPolicy Overlay(const Net::PortSecurityPolicy& base, const Net::PortSecurityPolicy& over) {
    // Starts from the switch's stored policy and takes only the fields the port group sets, so an
    // unset field inherits. For example, a group setting only allowForgedTransmits=true keeps the
    // switch's promiscuous and MAC-change answers.
    Net::PortSecurityPolicy out = base;
    if (over.IsAllowPromiscuousSet()) out.SetAllowPromiscuous(over.GetAllowPromiscuous());
    if (over.IsAllowMacAddressChangeSet()) out.SetAllowMacAddressChange(over.GetAllowMacAddressChange());
    if (over.IsAllowForgedTransmitsSet()) out.SetAllowForgedTransmits(over.GetAllowForgedTransmits());
    return out;
}

Net::ShapingPolicy Overlay(const Net::ShapingPolicy& base, const Net::ShapingPolicy& over) {
    // Same rule as for security: each set field of the group replaces the switch's, and the rest
    // inherit.
    Net::ShapingPolicy out = base;
    if (over.IsEnabledSet()) out.SetEnabled(over.IsEnabled());
    if (over.IsAverageBpsSet()) out.SetAverageBps(over.GetAverageBps());
    if (over.IsPeakBpsSet()) out.SetPeakBps(over.GetPeakBps());
    if (over.IsBurstSizeSet()) out.SetBurstSize(over.GetBurstSize());
    return out;
}

Net::NicTeamingPolicy Overlay(const Net::NicTeamingPolicy& base, const Net::NicTeamingPolicy& over) {
    Net::NicTeamingPolicy out = base;
    if (over.IsTeamingPolicySet()) out.SetTeamingPolicy(over.GetTeamingPolicy());
    if (over.IsNotifySwitchOnFailureSet()) out.SetNotifySwitchOnFailure(over.GetNotifySwitchOnFailure());
    if (over.IsRollingRestorationSet()) out.SetRollingRestoration(over.GetRollingRestoration());
    // The link criteria object is taken as a whole, not merged field by field with the switch's.
    if (over.IsLinkCriteriaSet()) out.SetLinkCriteria(over.GetLinkCriteria());
    if (over.IsUplinkOrderSet()) out.SetUplinkOrder(over.GetUplinkOrder());
    if (over.IsMaxActiveUplinksSet()) out.SetMaxActiveUplinks(over.GetMaxActiveUplinks());
    return out;
}

// Only allowing promiscuous mode is refused here. The other two answers always map onto port
// flags, and whether the kernel and port can honour them is judged in ApplySecurity.
std::string SecurityRefusal(const Net::PortSecurityPolicy& policy) {
    if (policy.GetAllowPromiscuous()) {
        return "promiscuous mode cannot be allowed on a Linux bridge: it gives a port the frames addressed "
               "to "
               "the port and those it floods, never the frames it forwards to other ports";
    }
    return {};
}

// With everything refused (the document's defaults), this gives flood off, learning off and locked
// on, with the client MAC needed. With MAC changes and forged transmits allowed, it gives learning
// on and locked off, with no MAC needed.
PortSecurityFlags SecurityFlags(const Net::PortSecurityPolicy& policy) {
    PortSecurityFlags out;
    out.flags.unicastFlood = policy.GetAllowPromiscuous();
    out.flags.learning = policy.GetAllowMacAddressChange();
    out.flags.locked = !policy.GetAllowForgedTransmits();
    // With learning off the bridge would not know where the client is, and a locked port passes
    // only addresses with an entry. Either case therefore needs the client's address entered
    // statically.
    out.needsClientMac = !*out.flags.learning || *out.flags.locked;
    return out;
}

// The refusal must come in empty: any text in it already makes the result nothing. The enabled
// flag is not looked at here; callers only ask for enabled policies.
std::optional<Kernel::TokenBucket> ShapingBucket(const Net::ShapingPolicy& policy, unsigned mtu,
                                                 std::string& refusal) {
    // All three values must be set, whether by the switch or the group's overrides.
    if (!policy.IsAverageBpsSet() || !policy.IsPeakBpsSet() || !policy.IsBurstSizeSet()) {
        refusal = "shaping needs an average bandwidth, a peak bandwidth and a burst size";
        return std::nullopt;
    }
    const std::uint64_t average = policy.GetAverageBps(), peak = policy.GetPeakBps(),
                        burst = policy.GetBurstSize();
    const std::uint64_t most = std::uint64_t{Kernel::kMaxBucketRate} * 8;
    // The bucket's rate is in whole bytes per second, so 1 to 7 bps would round down to 0 bytes/s.
    if (average == 0 || average / 8 == 0) {
        refusal = "an average bandwidth of " + Kbps(average) + " sends nothing";
    } else if (average > most || peak > most) {
        refusal = "a token bucket of this host takes bandwidths up to " + Kbps(most) + ", not " +
                  Kbps(std::max(average, peak));
    } else if (peak < average) {
        refusal = "the peak bandwidth (" + Kbps(peak) + ") is below the average bandwidth (" + Kbps(average) +
                  "): a token bucket's peak rate cannot be below its average rate";
    } else if (burst > UINT32_MAX) {
        refusal = "a token bucket holds bursts up to " + Kib(UINT32_MAX) + ", not " + Kib(burst);
    } else if (burst / (average / 8) >= Kernel::kMaxBurstSeconds) {
        refusal = "a burst of " + Kib(burst) + " lasts " + std::to_string(burst / (average / 8)) +
                  " seconds at the average bandwidth of " + Kbps(average) +
                  "; a token bucket holds at most " + std::to_string(Kernel::kMaxBurstSeconds) +
                  " seconds of it";
    } else if (burst < mtu + kEthernetHeader) {
        refusal = "a burst of " + std::to_string(burst) + " bytes cannot pass a full frame of " +
                  std::to_string(mtu + kEthernetHeader) + " bytes (MTU " + std::to_string(mtu) +
                  "): every such frame would be dropped";
    }
    if (!refusal.empty()) return std::nullopt;
    Kernel::TokenBucket bucket;
    // Converts bits to bytes per second, truncating. The earlier checks keep this nonzero and
    // within kMaxBucketRate.
    bucket.rate = static_cast<std::uint32_t>(average / 8);
    bucket.burst = static_cast<std::uint32_t>(burst);
    // A peak equal to the average adds nothing to the bucket.
    if (peak > average) {
        bucket.peakRate = static_cast<std::uint32_t>(peak / 8);
        // The peak bucket holds exactly one tagged full frame, so the peak rate governs per frame.
        bucket.peakBucket = mtu + kEthernetHeader + kVlanTag;
    }
    // What may wait for tokens: the burst and 50 ms at the average rate.
    bucket.limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(burst + bucket.rate / 20, UINT32_MAX));
    return bucket;
}

std::string TeamingRefusal(const Net::NicTeamingPolicy& policy, const std::vector<std::string>& uplinks,
                           bool bonding) {
    const auto& criteria = policy.GetLinkCriteria();
    if (policy.IsLinkCriteriaSet() && criteria.IsBeaconSet() && !criteria.GetBeacon()) {
        return "beacon probing is not available on a Linux host: a bridge knows an uplink's failure by its "
               "link "
               "state only";
    }
    // More than one uplink is refused whatever the policy says, and whether or not the kernel has
    // bonding.
    if (uplinks.size() > 1) {
        return "a bridge forwards on every uplink it has, and more than one needs the bonding driver, " +
               BondingText(bonding);
    }
    // With no explicit order, the switch's uplinks in their listed order serve as the order, so
    // each of them is in it.
    const auto& order = policy.IsUplinkOrderSet() ? policy.GetUplinkOrder() : uplinks;
    // Clamps the active count to 0 to the order's length, and all when unset. For example, order
    // [eth0] with maxActive 0 gives 0, so eth0 would be standby, and maxActive 5 gives 1.
    const auto active = static_cast<std::size_t>(std::clamp<long>(
        policy.IsMaxActiveUplinksSet() ? policy.GetMaxActiveUplinks() : static_cast<long>(order.size()), 0,
        static_cast<long>(order.size())));
    // An uplink must sit among the first active entries of the order. One missing from the order
    // is unused, and one past the count is standby. No uplinks means no refusal.
    for (const auto& uplink : uplinks) {
        auto at = std::find(order.begin(), order.end(), uplink);
        if (at != order.end() && static_cast<std::size_t>(at - order.begin()) < active) continue;
        return "uplink " + uplink + " would be " + (at == order.end() ? "unused" : "standby") +
               ", but a bridge forwards on every uplink it has: keeping one out of service needs the bonding "
               "driver, " +
               BondingText(bonding);
    }
    return {};
}

std::vector<Kernel::PortVlan> PortGroupVlans(std::uint16_t vlanId, std::uint16_t defaultPvid) {
    // VLAN 0 keeps the port untagged in the bridge's default PVID, the same as a port of a bridge
    // that did not filter.
    if (vlanId == 0) return {{defaultPvid, 0, true, true}};
    // VLANs 1 to 4094: the client sends and receives untagged frames, which the bridge puts into
    // the group's VLAN.
    if (vlanId < Net::PortGroup::MAX_VLAN_ID) return {{vlanId, 0, true, true}};
    // Every VLAN: tagged as the client tags them, untagged frames in the bridge's own VLAN.
    return {{1, Net::PortGroup::MAX_VLAN_ID - 1, false, false}, {defaultPvid, 0, true, true}};
}

std::vector<Kernel::PortVlan> UplinkVlans(const std::vector<std::uint16_t>& vlanIds,
                                          std::uint16_t defaultPvid) {
    std::vector<Kernel::PortVlan> vlans;
    // Sorts and deduplicates a copy, so several groups on one VLAN yield one entry. After sorting,
    // the every-VLAN ID, if present, is last.
    std::vector<std::uint16_t> ids = vlanIds;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // One group on every VLAN makes the uplink carry the whole range tagged, covering every other
    // group's VLAN.
    if (!ids.empty() && ids.back() == Net::PortGroup::MAX_VLAN_ID) {
        vlans.push_back({1, Net::PortGroup::MAX_VLAN_ID - 1, false, false});
    } else {
        for (auto id : ids) {
            // Skips 0 and the default PVID because the entry added below already carries both
            // untagged. For example, IDs {10, 0, 10, 20} with PVID 1 give 10 and 20 tagged, plus 1
            // untagged.
            if (id != 0 && id != defaultPvid) vlans.push_back({id, 0, false, false});
        }
    }
    // Frames of the port groups without a VLAN leave untagged, in the bridge's own VLAN.
    vlans.push_back({defaultPvid, 0, true, true});
    return vlans;
}

// ---------------------------------------------------------------- carrying policies out

const PortGroupRecord* LinuxSwitches::GroupOfPort(const SwitchRecord& record, const std::string& port) {
    // Searches linearly and returns the first group listing the port.
    for (const auto& group : record.portGroups) {
        if (std::find(group.ports.begin(), group.ports.end(), port) != group.ports.end()) return &group;
    }
    return nullptr;
}

std::optional<std::string> LinuxSwitches::ClientMac(const View& view, const Kernel::BridgeLink& port) const {
    // Only a veth end with a known peer has a client the host can name.
    if (port.kind != "veth" || port.peer == 0) return std::nullopt;
    // An end a dry run would make: its peer's address is the one asked for, else the kernel's
    // choice, which only the real run learns.
    if (const auto* plan = Kernel::FindLinkPlan(Kernel::Namespace::Own(), port.index); plan && plan->made) {
        for (const auto& peer : Kernel::LinkPlans()) {
            if (peer.ns != plan->peerNs || peer.index != plan->peer) continue;
            if (!peer.mac.empty()) return peer.mac;
            // The peer's address is the kernel's choice, so the dry run cannot go on to describe a
            // static entry for it.
            Kernel::StopDryRun("read the MAC address the kernel gives " + peer.name +
                               " and carry out the security policy on " + port.name +
                               " with it (a static forwarding entry of that address, then the port flags)");
        }
    }
    // With no peer namespace ID, the peer is in this namespace and is found in the same view by
    // its index.
    if (!port.peerNamespaceId) {
        const auto* peer = view.ByIndex(port.peer);
        return peer && !peer->mac.empty() ? std::optional<std::string>(peer->mac) : std::nullopt;
    }
    // The peer lies in another netstack: the one the kernel knows under that ID.
    const auto own = Kernel::Namespace::Own();
    // Each netstack other than the default is tried. Its ID as seen from this namespace is
    // compared with the port's peer namespace ID, and only a match has its links listed.
    for (const auto& netstack : context_.Netstacks()) {
        if (netstack == Context::kDefaultNetstack) continue;
        const auto ns = Kernel::Namespace::Named(netstack);
        if (Kernel::NamespaceId(own, ns) != port.peerNamespaceId) continue;
        for (const auto& link : Kernel::ListBridgeLinks(ns)) {
            if (link.index == port.peer && !link.mac.empty()) return link.mac;
        }
    }
    // Nothing when no netstack matches, the peer is gone, or it has no MAC.
    return std::nullopt;
}

void LinuxSwitches::ApplySecurity(const View& view, const Kernel::BridgeLink& bridge,
                                  const SwitchRecord& record, const std::string& only) {
    struct Plan {
        const Kernel::BridgeLink* port;
        PortSecurityFlags want;
        Kernel::PortFlagsChange change;  // what differs from what the port has
        std::optional<std::string> mac;
    };
    std::vector<Plan> plans;
    // Every port is judged before any is changed: a refusal changes nothing.
    for (const auto* port : view.PortsOf(bridge)) {
        // Uplinks keep the bridge's defaults. A named port limits the work to that one port.
        if (IsNic(*port) || (!only.empty() && port->name != only)) continue;
        const auto* group = GroupOfPort(record, port->name);
        const auto policy =
            group ? Overlay(record.policy.security, group->policy.security) : record.policy.security;
        const std::string refused = "Unable to carry out the security policy of " +
                                    (group ? "port group " + group->name : "virtual switch " + bridge.name) +
                                    " on port " + port->name + ": ";
        // Refuses per port with the group's name in the message, so a switch-wide write names the
        // port group that cannot take it.
        if (auto why = SecurityRefusal(policy); !why.empty()) throw HostCtlException(refused + why);
        const auto want = SecurityFlags(policy);
        // Locking was asked for, but the kernel reports the port cannot lock.
        if (*want.flags.locked && !port->port->hasLocked) {
            throw HostCtlException(
                refused +
                "refusing forged transmits needs locked bridge ports, which this kernel does not "
                "have (Linux 5.18 and later)");
        }
        Plan plan{port, want, {}, std::nullopt};
        if (want.needsClientMac) {
            plan.mac = ClientMac(view, *port);
            if (!plan.mac) {
                throw HostCtlException(refused +
                                       "it is no interface's veth end, so the address of its client is "
                                       "unknown to the host: refusing MAC changes or forged transmits "
                                       "needs it");
            }
        }
        const auto& now = *port->port;
        // Only flags that differ go into the change, so a port already in shape gets an empty
        // change.
        if (now.learning != *want.flags.learning) plan.change.learning = want.flags.learning;
        if (now.unicastFlood != *want.flags.unicastFlood) plan.change.unicastFlood = want.flags.unicastFlood;
        if (*want.flags.locked != now.locked) plan.change.locked = want.flags.locked;
        plans.push_back(std::move(plan));
    }
    // A switch without virtual ports (or without the named one) needs no kernel call and no
    // read-back.
    if (plans.empty()) return;
    const auto own = Kernel::Namespace::Own();
    // The client's address first, so that locking the port never cuts the client off.
    for (const auto& plan : plans) {
        // Within each port the static entry comes before the flags, so the client's address is
        // present by the time the port is locked.
        if (plan.mac) Kernel::ChangeStaticEntry(own, plan.port->index, plan.port->name, *plan.mac, true);
        Kernel::ChangePortFlags(own, plan.port->index, plan.port->name, plan.change);
    }
    if (Kernel::DryRun()) return;  // nothing changed to read back
    // Reads the links anew, since the view predates the change.
    const auto after = Look();
    const auto entries = Kernel::ListForwardingEntries(own);
    for (const auto& plan : plans) {
        const auto* port = after.Find(plan.port->name);
        const auto& want = plan.want;
        // The locked flag is compared only where the kernel reports it. Locking that was wanted
        // but unsupported was already refused above.
        bool same = port && port->port && port->port->learning == *want.flags.learning &&
                    port->port->unicastFlood == *want.flags.unicastFlood &&
                    (!port->port->hasLocked || port->port->locked == *want.flags.locked);
        if (same && plan.mac) {
            // The client's address must be a static entry on that very port, not merely known to
            // the bridge.
            same = std::any_of(entries.begin(), entries.end(), [&](const Kernel::ForwardingEntry& entry) {
                return entry.port == port->index && entry.mac == *plan.mac && entry.isStatic;
            });
        }
        if (!same) {
            throw HostCtlException("The bridge port flags of " + plan.port->name +
                                   " are not those of the security policy after it was carried out");
        }
    }
}

void LinuxSwitches::ApplyShaping(const View& view, const Kernel::BridgeLink& bridge,
                                 const SwitchRecord& record, const std::string& only) {
    const auto own = Kernel::Namespace::Own();
    // Root disciplines are listed once, before any port is planned.
    const auto roots = Kernel::ListRootQdiscs(own);
    auto rootOf = [&](int link) -> const Kernel::RootQdisc* {
        for (const auto& root : roots) {
            if (root.link == link) return &root;
        }
        return nullptr;
    };
    struct Plan {
        const Kernel::BridgeLink* port;
        std::optional<Kernel::TokenBucket> bucket;  // nothing: the port's token bucket goes
    };
    std::vector<Plan> plans;
    for (const auto* port : view.PortsOf(bridge)) {
        if (!only.empty() && port->name != only) continue;
        // Uplinks always take the switch's policy; only virtual ports can take a group's
        // overrides.
        const auto* group = IsNic(*port) ? nullptr : GroupOfPort(record, port->name);
        const auto policy =
            group ? Overlay(record.policy.shaping, group->policy.shaping) : record.policy.shaping;
        const auto* root = rootOf(port->index);
        if (!policy.IsEnabled()) {
            // A disabled policy removes only a token bucket and leaves any other root discipline
            // alone.
            if (root && root->kind == "tbf") plans.push_back({port, std::nullopt});
            continue;
        }
        const std::string refused = "Unable to shape the traffic of port " + port->name + " of " +
                                    (group ? "port group " + group->name : "virtual switch " + bridge.name) +
                                    ": ";
        std::string why;
        auto bucket = ShapingBucket(policy, port->mtu, why);
        if (!bucket) throw HostCtlException(refused + why);
        // A zero handle is taken as the kernel's own root, and a token bucket as the host's to
        // replace. Anything else belongs to the administrator.
        if (root && root->handle != 0 && root->kind != "tbf") {
            throw HostCtlException(refused + "it has a queueing discipline of its own (" + root->kind +
                                   "); remove it first");
        }
        // A port whose bucket already matches is left untouched and is not checked again.
        if (root && root->bucket && SameBucket(*bucket, *root->bucket)) continue;
        plans.push_back({port, bucket});
    }
    // Every port was judged above before any is changed, so a refusal leaves all ports as they
    // were.
    for (const auto& plan : plans) {
        if (plan.bucket) {
            Kernel::ReplaceTokenBucket(own, plan.port->index, plan.port->name, *plan.bucket);
        } else {
            Kernel::DeleteRootQdisc(own, plan.port->index, plan.port->name);
        }
    }
    if (plans.empty() || Kernel::DryRun()) return;  // a dry run changed nothing to read back
    const auto after = Kernel::ListRootQdiscs(own);
    for (const auto& plan : plans) {
        const Kernel::RootQdisc* root = nullptr;
        // If several roots are listed for a port, the last one listed counts.
        for (const auto& candidate : after) {
            if (candidate.link == plan.port->index) root = &candidate;
        }
        const bool shaped = root && root->bucket;
        // A planned bucket must now be present and match. A planned removal must leave no bucket.
        if (plan.bucket ? !shaped || !SameBucket(*plan.bucket, *root->bucket) : shaped) {
            throw HostCtlException("The token bucket of " + plan.port->name +
                                   " is not that of the shaping policy after it was carried out");
        }
    }
}

void LinuxSwitches::CheckTeaming(const std::string& owner, const Backend::SwitchPolicy& stored,
                                 const SwitchRecord& record, const std::vector<std::string>& uplinks) const {
    // Checks the switch's own policy first, then each group's overrides over it, because changing
    // the switch's policy changes what every group inherits.
    const bool bonding = HasBonding();
    const std::string refused = "Unable to update the teaming policy of " + owner + ": ";
    if (auto why = TeamingRefusal(stored.teaming, uplinks, bonding); !why.empty())
        throw HostCtlException(refused + why);
    for (const auto& group : record.portGroups) {
        auto why = TeamingRefusal(Overlay(stored.teaming, group.policy.teaming), uplinks, bonding);
        if (why.empty()) continue;
        const std::string where = "port group " + group.name;
        // When the owner is that port group itself, its name is not repeated.
        throw HostCtlException(refused + (owner == where ? "" : "in " + where + ", ") + why);
    }
}

// ---------------------------------------------------------------- writing policies

namespace {
// The port group of a switch's record, read again once the document is locked.
PortGroupRecord& OwnGroup(SwitchRecord& record, const std::string& name) {
    // Looks the group up again in the record read under the lock, since it may have gone after the
    // first lookup.
    auto* group = record.FindPortGroup(name);
    if (!group) throw HostCtlException("Port group " + name + " does not exist");
    return *group;
}
}  // namespace

template <class Change>
void LinuxSwitches::ChangeRecord(const View& view, const std::string& vswitch, Change change) {
    // An unknown switch is refused before the change begins.
    const auto& bridge = Bridge(view, vswitch);
    // The change begins before the document is read, so the record edited is the latest one.
    context_.BeginChange();
    auto records = Records();
    // A bridge the document does not name starts from the host's defaults.
    auto record = RecordOf(records, vswitch);
    // If the change throws, nothing below runs and the document stays as it was. Kernel changes
    // the callback made before throwing are not undone here.
    change(bridge, record);
    records[vswitch] = record;
    // The view taken before the change is passed on, so records of bridges and ports missing from
    // it are dropped.
    Store(std::move(records), view);
}

void LinuxSwitches::WriteTeaming(const std::string& name, const Net::NicTeamingPolicy& policy) {
    auto view = Look();
    ChangeRecord(view, name, [&](const Kernel::BridgeLink& bridge, SwitchRecord& record) {
        // Teaming is only stored and checked against the current uplinks; no kernel call follows.
        record.policy.teaming = policy;
        CheckTeaming("virtual switch " + name, record.policy, record, UplinkNames(view, bridge));
    });
}

void LinuxSwitches::WriteSecurity(const std::string& name, const Net::PortSecurityPolicy& policy) {
    auto view = Look();
    Bridge(view, name);  // an unknown switch is told before a refused policy
    // The switch's own answer is refused before the change begins. The groups' overrides are
    // judged per port inside ApplySecurity.
    if (auto why = SecurityRefusal(policy); !why.empty())
        throw HostCtlException("Unable to update the security policy of virtual switch " + name + ": " + why);
    ChangeRecord(view, name, [&](const Kernel::BridgeLink& bridge, SwitchRecord& record) {
        record.policy.security = policy;
        ApplySecurity(view, bridge, record);
    });
}

void LinuxSwitches::WriteShaping(const std::string& name, const Net::ShapingPolicy& policy) {
    auto view = Look();
    ChangeRecord(view, name, [&](const Kernel::BridgeLink& bridge, SwitchRecord& record) {
        record.policy.shaping = policy;
        // Shaping is re-applied to every port of the bridge, uplinks included.
        ApplyShaping(view, bridge, record);
    });
}

void LinuxSwitches::WritePortGroupTeaming(const std::string& name, const Net::NicTeamingPolicy& own) {
    auto view = Look();
    // The group's switch comes from a read before the lock. OwnGroup finds the group again in the
    // record read under it.
    ChangeRecord(view, Group(view, Records(), name).first,
                 [&](const Kernel::BridgeLink& bridge, SwitchRecord& record) {
                     OwnGroup(record, name).policy.teaming = own;
                     CheckTeaming("port group " + name, record.policy, record, UplinkNames(view, bridge));
                 });
}

void LinuxSwitches::WritePortGroupSecurity(const std::string& name, const Net::PortSecurityPolicy& own) {
    auto view = Look();
    ChangeRecord(view, Group(view, Records(), name).first,
                 [&](const Kernel::BridgeLink& bridge, SwitchRecord& record) {
                     OwnGroup(record, name).policy.security = own;
                     // Judges the group's policy in force before any port, so a promiscuous
                     // override is refused naming the group rather than a port.
                     if (auto why = SecurityRefusal(Overlay(record.policy.security, own)); !why.empty())
                         throw HostCtlException("Unable to update the security policy of port group " + name +
                                                ": " + why);
                     // Re-applies security to every virtual port of the switch, not only this
                     // group's, since the record as a whole is stored.
                     ApplySecurity(view, bridge, record);
                 });
}

void LinuxSwitches::WritePortGroupShaping(const std::string& name, const Net::ShapingPolicy& own) {
    auto view = Look();
    ChangeRecord(view, Group(view, Records(), name).first,
                 [&](const Kernel::BridgeLink& bridge, SwitchRecord& record) {
                     OwnGroup(record, name).policy.shaping = own;
                     // The group's overrides reach its ports, and uplinks keep the switch's
                     // shaping.
                     ApplyShaping(view, bridge, record);
                 });
}

}  // namespace TknCtl::Linux
