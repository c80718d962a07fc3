// DNS servers and search domains of the Linux host: resolv.conf of each netstack.
#include <fstream>
#include <sstream>

#include "namespace_host.h"

namespace {

using Hadro::Test::Has;
using Hadro::Test::Slurp;

class DnsTest : public Hadro::Test::NamespaceHostTest {};

TEST_F(DnsTest, ListsAndChangesTheResolverConfigurationKeepingOtherLines) {
    EXPECT_EQ(Hadro("network ip dns server list").out, "DNS Servers: 192.0.2.53\n");
    EXPECT_EQ(Hadro("network ip dns server add -s 2001:db8::53").status, 0);
    EXPECT_EQ(Hadro("network ip dns search add -d lab.example").status, 0);
    // The added server goes right after the existing nameserver line and before the options line,
    // the comment and options lines survive, and with no search line present one is appended at
    // the end.
    EXPECT_EQ(Slurp("/etc/resolv.conf"),
              "# the test host's resolver\nnameserver 192.0.2.53\nnameserver 2001:db8::53\noptions ndots:2\n"
              "search lab.example\n");
    // Removing the original server leaves only the added one, which the list command then reads
    // back from the file.
    EXPECT_EQ(Hadro("network ip dns server remove -s 192.0.2.53").status, 0);
    EXPECT_EQ(Hadro("network ip dns server list").out, "DNS Servers: 2001:db8::53\n");
    EXPECT_EQ(Hadro("network ip dns search list").out, "DNS Search Domains: lab.example\n");
}

TEST_F(DnsTest, NamedNetstacksHaveTheirOwnFileAndUnknownOnesAreRefused) {
    // The namespace is created directly with ip, outside the tool.
    Sh("ip netns add glidex");
    EXPECT_EQ(Hadro("network ip dns server add -s 10.9.9.9 -N glidex").status, 0);
    EXPECT_EQ(Slurp("/etc/netns/glidex/resolv.conf"), "nameserver 10.9.9.9\n");
    // ip netns exec mounts /etc/netns/<name>/resolv.conf over /etc/resolv.conf inside the
    // namespace, so this proves the file written above is the one the namespace sees.
    EXPECT_EQ(Sh("ip netns exec glidex cat /etc/resolv.conf"), "nameserver 10.9.9.9\n");
    auto unknown = Hadro("network ip dns server list -N nowhere");
    EXPECT_EQ(unknown.status, 1);
    // Streaming err into the failure message shows the actual error text when the check fails.
    EXPECT_NE(unknown.err.find("Netstack instance 'nowhere' does not exist"), std::string::npos)
        << unknown.err;
}

TEST_F(DnsTest, ADisabledNetstackKeepsItsFileForWhenItsNamespaceComes) {
    // A disabled netstack has no namespace yet, yet its servers and search domains can still be
    // written and listed.
    EXPECT_EQ(Hadro("network ip netstack add -N later --disabled").status, 0);
    EXPECT_EQ(Hadro("network ip dns server add -s 10.7.7.7 -N later").status, 0);
    EXPECT_EQ(Hadro("network ip dns search add -d later.example -N later").status, 0);
    EXPECT_EQ(Hadro("network ip dns server list -N later").out, "DNS Servers: 10.7.7.7\n");
    // Enabling brings up the namespace, which then sees the saved entries; the host file stays
    // untouched.
    EXPECT_EQ(Hadro("network ip netstack set -N later -e true").status, 0);
    EXPECT_EQ(Sh("ip netns exec later cat /etc/resolv.conf"), "nameserver 10.7.7.7\nsearch later.example\n");
    EXPECT_EQ(Slurp("/etc/resolv.conf").find("10.7.7.7"), std::string::npos);

    EXPECT_EQ(Hadro("network ip netstack add -N spare --disabled").status, 0);
    EXPECT_EQ(Hadro("network ip dns server add -s 10.8.8.8 -N spare").status, 0);
    // Removing a netstack deletes its /etc/netns directory, so only later remains.
    EXPECT_EQ(Hadro("network ip netstack remove -N spare").status, 0);
    EXPECT_EQ(Sh("ls /etc/netns"), "later\n");
}

TEST_F(DnsTest, AFileManagedByAResolverDaemonIsShownButNotChanged) {
    // The symlink into systemd-resolved's stub makes the host file count as daemon-managed: reads
    // follow the link, writes are refused and the target is left unchanged.
    Sh("mkdir -p /run/systemd/resolve && printf 'nameserver 127.0.0.53\\n' > "
       "/run/systemd/resolve/stub-resolv.conf"
       " && ln -sf /run/systemd/resolve/stub-resolv.conf /etc/resolv.conf");
    EXPECT_EQ(Hadro("network ip dns server list").out, "DNS Servers: 127.0.0.53\n");
    auto refused = Hadro("network ip dns server add -s 10.1.1.1");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("managed by systemd-resolved"), std::string::npos) << refused.err;
    EXPECT_EQ(Slurp("/run/systemd/resolve/stub-resolv.conf"), "nameserver 127.0.0.53\n");
}

TEST_F(DnsTest, AChangeNeedsRootAndAReadDoesNot) {
    // Listing works without privileges; adding exits with 1 and leaves the file as it was.
    EXPECT_EQ(HadroUnprivileged("network ip dns server list").out, "DNS Servers: 192.0.2.53\n");
    auto refused = HadroUnprivileged("network ip dns server add -s 10.1.1.1");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Changing the host's network needs root (CAP_NET_ADMIN)"), std::string::npos)
        << refused.err;
    EXPECT_EQ(Slurp("/etc/resolv.conf").find("10.1.1.1"), std::string::npos);
}

TEST_F(DnsTest, ABindMountedFileIsRewrittenInPlace) {
    Sh("printf 'nameserver 192.0.2.1\\n' > " + dir_ + "/bound.conf && mount --bind " + dir_ +
       "/bound.conf /etc/resolv.conf");
    EXPECT_EQ(Hadro("network ip dns server add -s 192.0.2.2").status, 0);
    // The new line lands in the mounted source file, so the write went into the existing file;
    // replacing /etc/resolv.conf by rename would not reach it.
    EXPECT_EQ(Slurp(dir_ + "/bound.conf"), "nameserver 192.0.2.1\nnameserver 192.0.2.2\n");
}

}  // namespace
