/*
 * Converts between rtnetlink route messages and Route values, and sends route changes to the
 * kernel. ParseRoute reads an RTM_NEWROUTE reply, and ListRoutes dumps the routes through Dump,
 * dropping unwanted ones by their header before parsing. BuildRouteRequest encodes a Route: a
 * single next hop as RTA_GATEWAY and RTA_OIF, several as an RTA_MULTIPATH nest. AddRoute and
 * DeleteRoute hand the message to Request, which frees it and names the route with DescribeRoute
 * when the kernel refuses.
 */
#include "kernel/routes.h"

#include <linux/rtnetlink.h>
#include <netlink/attr.h>
#include <netlink/msg.h>
#include <sys/socket.h>

#include <array>
#include <memory>

#include "core/text.h"
#include "hostctl/exception.h"
#include "kernel/request.h"

namespace TknCtl::Linux::Kernel {

using HostCtl::Lib::HostCtlException;

namespace {

// The next hops of RTA_MULTIPATH: a list of rtnexthop, each followed by its attributes.
void ParseMultipath(int family, nlattr* multipath, std::vector<Nexthop>& out) {
    const char* data = static_cast<const char*>(nla_data(multipath));
    int remaining = nla_len(multipath);
    while (remaining >= static_cast<int>(sizeof(rtnexthop))) {
        const auto* hop = reinterpret_cast<const rtnexthop*>(data);
        // An entry whose length is shorter than its own header or runs past the attribute ends the
        // walk, and the hops read so far are kept.
        if (hop->rtnh_len < sizeof(rtnexthop) || hop->rtnh_len > remaining) break;
        Nexthop next;
        next.index = hop->rtnh_ifindex;
        // The kernel stores each weight minus one in a byte: rtnh_hops 0 is weight 1, and 255 is
        // weight 256.
        next.weight = hop->rtnh_hops + 1u;
        // A hop's attributes follow its RTNH_LENGTH(0) header bytes. An IPv4 hop with a gateway
        // has rtnh_len 16: an 8-byte header plus an 8-byte RTA_GATEWAY.
        int attrLength = hop->rtnh_len - static_cast<int>(RTNH_LENGTH(0));
        if (attrLength > 0) {
            nlattr* tb[RTA_MAX + 1] = {};
            auto* attrs = reinterpret_cast<nlattr*>(const_cast<char*>(data) + RTNH_LENGTH(0));
            // If the hop's attributes do not parse, the hop is kept with an empty gateway.
            if (nla_parse(tb, RTA_MAX, attrs, attrLength, nullptr) == 0)
                next.gateway = AttributeAddress(family, tb[RTA_GATEWAY]);
        }
        out.push_back(std::move(next));
        // Entries start on 4-byte boundaries. When the aligned step overruns the data, remaining
        // goes below one header and the loop ends.
        int step = static_cast<int>(RTNH_ALIGN(hop->rtnh_len));
        data += step;
        remaining -= step;
    }
}

std::array<unsigned char, 16> GatewayBytes(const Route& route, const Nexthop& hop) {
    std::array<unsigned char, 16> bytes{};
    // Throws for text that is no address of the route's family, such as an IPv6 gateway on an IPv4
    // route.
    if (!AddressBytes(route.family, hop.gateway, bytes.data()))
        throw HostCtlException("Invalid gateway " + Lib::Quote(hop.gateway));
    return bytes;
}

// RTA_MULTIPATH: an rtnexthop for each next hop, its gateway nested after it.
bool PutMultipath(nl_msg* message, const Route& route) {
    const int length = route.family == AF_INET ? 4 : 16;
    nlattr* multipath = nla_nest_start(message, RTA_MULTIPATH);
    if (!multipath) return false;
    for (const Nexthop& hop : route.nexthops) {
        // The weight must fit the one byte that holds weight minus one, so 1 to 256.
        if (hop.weight < 1 || hop.weight > 256)
            throw HostCtlException("Invalid next hop weight " + std::to_string(hop.weight));
        // A hop without a gateway leads straight through its device; its zeroed bytes are never
        // put into the message.
        auto gateway = hop.gateway.empty() ? std::array<unsigned char, 16>{} : GatewayBytes(route, hop);
        auto* entry = static_cast<rtnexthop*>(nlmsg_reserve(message, sizeof(rtnexthop), NLMSG_ALIGNTO));
        if (!entry) return false;
        entry->rtnh_flags = 0;
        entry->rtnh_hops = static_cast<unsigned char>(hop.weight - 1);
        entry->rtnh_ifindex = hop.index;
        // rtnh_len is filled in last because it must cover the entry and its gateway attribute. It
        // is measured from the entry to the message's tail, which gives 16 for an IPv4 gateway.
        if (!hop.gateway.empty() && nla_put(message, RTA_GATEWAY, length, gateway.data()) != 0) return false;
        const auto* end = static_cast<const char*>(nlmsg_tail(nlmsg_hdr(message)));
        entry->rtnh_len = static_cast<unsigned short>(end - reinterpret_cast<const char*>(entry));
    }
    // Closing the nest sets RTA_MULTIPATH's length over all the entries. On a false return the
    // caller discards the whole message.
    nla_nest_end(message, multipath);
    return true;
}

}  // namespace

std::string DescribeRoute(const Route& route) {
    std::string text = route.IsDefault() ? std::string("default")
                                         : route.destination + "/" + std::to_string(route.prefixLength);
    // Only the first next hop's gateway is named, even for a multipath route.
    if (!route.nexthops.empty() && !route.nexthops.front().gateway.empty())
        text += " via " + route.nexthops.front().gateway;
    return text;
}

std::optional<Route> ParseRoute(const nlmsghdr* message) {
    // The libnl calls take non-const headers; the message is only read.
    auto* header = const_cast<nlmsghdr*>(message);
    if (header->nlmsg_type != RTM_NEWROUTE || !nlmsg_valid_hdr(header, sizeof(rtmsg))) return std::nullopt;
    const auto* info = static_cast<const rtmsg*>(nlmsg_data(header));
    // Routes the kernel cloned into its cache (RTM_F_CLONED) are left out.
    if (info->rtm_flags & RTM_F_CLONED) return std::nullopt;
    nlattr* tb[RTA_MAX + 1] = {};
    if (nlmsg_parse(header, sizeof(rtmsg), tb, RTA_MAX, nullptr) < 0) return std::nullopt;

    Route out;
    out.family = info->rtm_family;
    if (out.family != AF_INET && out.family != AF_INET6) return std::nullopt;
    out.prefixLength = info->rtm_dst_len;
    // The header byte cannot hold a table id above 255, so RTA_TABLE, which holds all 32 bits, is
    // preferred when present.
    out.table = tb[RTA_TABLE] ? nla_get_u32(tb[RTA_TABLE]) : info->rtm_table;
    out.protocol = info->rtm_protocol;
    out.type = info->rtm_type;
    out.scope = info->rtm_scope;
    out.destination = AttributeAddress(out.family, tb[RTA_DST]);
    // A route without RTA_DST is a default route, prefix 0, and gets the family's all-zero address
    // as its destination.
    if (out.destination.empty()) out.destination = out.family == AF_INET ? "0.0.0.0" : "::";
    if (tb[RTA_PRIORITY]) out.metric = nla_get_u32(tb[RTA_PRIORITY]);
    out.preferredSource = AttributeAddress(out.family, tb[RTA_PREFSRC]);
    if (tb[RTA_MULTIPATH]) {
        ParseMultipath(out.family, tb[RTA_MULTIPATH], out.nexthops);
    } else {
        Nexthop hop;
        hop.gateway = AttributeAddress(out.family, tb[RTA_GATEWAY]);
        if (tb[RTA_OIF]) hop.index = static_cast<int>(nla_get_u32(tb[RTA_OIF]));
        // A route with neither gateway nor output device gets an empty list of next hops.
        if (hop.index != 0 || !hop.gateway.empty()) out.nexthops.push_back(std::move(hop));
    }
    return out;
}

std::vector<Route> ListRoutes(const Namespace& ns, int family, unsigned table, bool defaultsOnly) {
    std::vector<Route> out;
    rtmsg header{};
    header.rtm_family = static_cast<unsigned char>(family);
    // The kernel walks that table alone (the local table of a host of many addresses is large).
    if (table > 0 && table < 256) header.rtm_table = static_cast<unsigned char>(table);
    // An interrupted dump is started again, and clearing out in restart keeps the first attempt's
    // routes from being counted twice.
    Dump(
        ns, RTM_GETROUTE, &header, sizeof(header), [&] { out.clear(); },
        [&](const nlmsghdr* message) {
            // What is not wanted is told by the header and one attribute.
            auto* reply = const_cast<nlmsghdr*>(message);
            if (reply->nlmsg_type != RTM_NEWROUTE || !nlmsg_valid_hdr(reply, sizeof(rtmsg))) return;
            const auto* info = static_cast<const rtmsg*>(nlmsg_data(reply));
            // The prefix length is checked before the full parse, so routes that are not defaults
            // cost only a header read.
            if (defaultsOnly && info->rtm_dst_len != 0) return;
            if (table != 0) {
                nlattr* attr = nlmsg_find_attr(reply, sizeof(rtmsg), RTA_TABLE);
                // Table 0 means every table; otherwise the full id from RTA_TABLE is compared, or
                // the header byte when that attribute is absent.
                if ((attr ? nla_get_u32(attr) : info->rtm_table) != table) return;
            }
            if (auto route = ParseRoute(message)) out.push_back(std::move(*route));
        },
        "cannot list the routes");
    return out;
}

nl_msg* BuildRouteRequest(int type, const Route& route) {
    if (route.family != AF_INET && route.family != AF_INET6)
        throw HostCtlException("Invalid route family " + std::to_string(route.family));
    int length = route.family == AF_INET ? 4 : 16;
    unsigned char destination[16];
    if (!AddressBytes(route.family, route.destination, destination))
        throw HostCtlException("Invalid route destination " + Lib::Quote(route.destination));
    // An IPv4 /32 passes and a /33 is refused; for IPv6 the limit is 128.
    if (route.prefixLength > static_cast<unsigned>(length * 8))
        throw HostCtlException("Invalid prefix length " + std::to_string(route.prefixLength));

    // With NLM_F_EXCL, adding a route that already exists is refused ("File exists"). A delete
    // carries neither flag.
    int flags = type == RTM_NEWROUTE ? NLM_F_CREATE | NLM_F_EXCL : 0;
    // The unique_ptr frees the message on each throw below, until release hands it to the caller.
    std::unique_ptr<nl_msg, void (*)(nl_msg*)> message(nlmsg_alloc_simple(type, flags), nlmsg_free);
    if (!message) throw HostCtlException("out of memory");
    rtmsg info{};
    info.rtm_family = static_cast<unsigned char>(route.family);
    info.rtm_dst_len = static_cast<unsigned char>(route.prefixLength);
    // A table id of 256 or more puts RT_TABLE_UNSPEC in the header; RTA_TABLE is always added with
    // the full id.
    info.rtm_table = static_cast<unsigned char>(route.table < 256 ? route.table : RT_TABLE_UNSPEC);
    info.rtm_protocol = static_cast<unsigned char>(route.protocol);
    info.rtm_type = static_cast<unsigned char>(route.type);
    info.rtm_scope = static_cast<unsigned char>(route.scope);
    if (type == RTM_DELROUTE) info.rtm_scope = RT_SCOPE_NOWHERE;  // any scope
    bool ok = nlmsg_append(message.get(), &info, sizeof(info), NLMSG_ALIGNTO) == 0 &&
              nla_put_u32(message.get(), RTA_TABLE, route.table) == 0;
    // A prefix of 0 sends no RTA_DST, which is how a default route is expressed.
    if (route.prefixLength > 0) ok = ok && nla_put(message.get(), RTA_DST, length, destination) == 0;
    if (route.metric != 0) ok = ok && nla_put_u32(message.get(), RTA_PRIORITY, route.metric) == 0;
    if (!route.preferredSource.empty()) {
        unsigned char source[16];
        if (!AddressBytes(route.family, route.preferredSource, source))
            throw HostCtlException("Invalid preferred source " + Lib::Quote(route.preferredSource));
        ok = ok && nla_put(message.get(), RTA_PREFSRC, length, source) == 0;
    }
    // With no next hops, no gateway or device attribute is sent at all.
    if (route.nexthops.size() == 1) {
        const Nexthop& hop = route.nexthops.front();
        if (!hop.gateway.empty())
            ok = ok && nla_put(message.get(), RTA_GATEWAY, length, GatewayBytes(route, hop).data()) == 0;
        if (hop.index != 0)
            ok = ok && nla_put_u32(message.get(), RTA_OIF, static_cast<std::uint32_t>(hop.index)) == 0;
    } else if (route.nexthops.size() > 1) {
        ok = ok && PutMultipath(message.get(), route);
    }
    // ok short-circuits, so after the first failed append no more attributes are tried. Every such
    // failure is reported as a message too large.
    if (!ok) throw HostCtlException("cannot build a route request: message too large");
    return message.release();
}

void AddRoute(const Namespace& ns, const Route& route) {
    Request(ns, BuildRouteRequest(RTM_NEWROUTE, route), "Cannot add route " + DescribeRoute(route));
}

void DeleteRoute(const Namespace& ns, const Route& route) {
    Request(ns, BuildRouteRequest(RTM_DELROUTE, route), "Cannot remove route " + DescribeRoute(route));
}

}  // namespace TknCtl::Linux::Kernel
