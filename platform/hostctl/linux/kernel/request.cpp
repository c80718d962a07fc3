/*
 * Sends route netlink requests and dumps, and turns the kernel's answers into Answer values.
 * TryRequest sends one libnl message on the namespace's socket, or only rehearses it in a dry run,
 * then waits for the acknowledgement or error. ParseAnswer reads that answer together with any
 * reason text the kernel attached, and Request throws when the kernel refuses. Dump opens a strict
 * socket of its own, sends a dump request and hands each reply of its sequence to a callback,
 * starting over when the kernel marks the dump interrupted. A generation counter is bumped before
 * each request is sent, and the address helpers convert between text and raw bytes.
 */
#include "kernel/request.h"

#include "hostctl/network/types.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/socket.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "hostctl/exception.h"
#include "kernel/dryrun.h"

#ifndef SOL_NETLINK
// The netlink socket option level, for headers that do not define it.
#define SOL_NETLINK 270
#endif

namespace TknCtl::Linux::Kernel {

using HostCtl::Lib::HostCtlException;

namespace {

// Counts the requests sent to the kernel through Changed; Generation reads it, so a caller that
// kept an earlier value can tell that something may have changed since.
unsigned long g_generation = 0;

// Deleters, so that a message and a callback set are freed on every path, a throw included.
struct MessageFree {
    void operator()(nl_msg* message) const { nlmsg_free(message); }
};
struct CallbacksPut {
    void operator()(nl_cb* cb) const { nl_cb_put(cb); }
};
using Callbacks = std::unique_ptr<nl_cb, CallbacksPut>;

Callbacks CloneCallbacks(nl_sock* sock) {
    // nl_socket_get_cb hands out a reference of its own.
    Callbacks base(nl_socket_get_cb(sock));
    // Each request gets a private clone, so the custom handlers below never stay installed on the
    // socket's shared callback set; base drops its extra reference when it goes out of scope.
    Callbacks cb(nl_cb_clone(base.get()));
    if (!cb) throw HostCtlException("out of memory");
    return cb;
}

// Asks the kernel to explain its refusals (a socket option any kernel since 4.12 knows; an
// older one simply gives no explanation).
void AskForReasons(nl_sock* sock) {
    int one = 1;
    static_cast<void>(setsockopt(nl_socket_get_fd(sock), SOL_NETLINK, NETLINK_EXT_ACK, &one, sizeof(one)));
}

// Filled in by the handlers during nl_recvmsgs: done ends TryRequest's loop, and answer holds the
// kernel's error, which stays zero after a plain acknowledgement.
struct Waiting {
    bool done = false;
    Answer answer;
};

int OnError(sockaddr_nl*, nlmsgerr* error, void* arg) {
    auto* waiting = static_cast<Waiting*>(arg);
    // libnl hands the payload of the NLMSG_ERROR message; its header lies just before.
    const auto* header =
        reinterpret_cast<const nlmsghdr*>(reinterpret_cast<const char*>(error) - NLMSG_HDRLEN);
    // The whole message is parsed again so that the attributes after the echoed request can be
    // read.
    waiting->answer = ParseAnswer(header);
    waiting->done = true;
    // NL_STOP makes nl_recvmsgs return as soon as the answer is in.
    return NL_STOP;
}

int OnAck(nl_msg*, void* arg) {
    static_cast<Waiting*>(arg)->done = true;
    return NL_STOP;
}

}  // namespace

Answer ParseAnswer(const nlmsghdr* message) {
    Answer answer;
    // A message too short to hold an nlmsgerr is reported as -EBADMSG, negative like the kernel's
    // own errors.
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) {
        answer.error = -EBADMSG;
        return answer;
    }
    const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
    answer.error = error->error;
    // Without NLM_F_ACK_TLVS no attributes follow, so only the error number is given.
    if (!(message->nlmsg_flags & NLM_F_ACK_TLVS)) return answer;
    // The extended attributes follow the error and the request it echoes (only the request's
    // header when the kernel capped it).
    std::size_t offset = NLMSG_HDRLEN + sizeof(nlmsgerr);
    // With an uncapped echo of a 40-byte request, the attributes start at 16 + 20 + 24 = 60, which
    // is already aligned; when capped, they start at 36.
    if (!(message->nlmsg_flags & NLM_F_CAPPED) && error->msg.nlmsg_len > NLMSG_HDRLEN)
        offset += error->msg.nlmsg_len - NLMSG_HDRLEN;
    offset = NLMSG_ALIGN(offset);
    // Nothing follows the echoed request, so there is no reason text.
    if (offset >= message->nlmsg_len) return answer;
    auto* attrs =
        reinterpret_cast<nlattr*>(const_cast<char*>(reinterpret_cast<const char*>(message) + offset));
    int remaining = static_cast<int>(message->nlmsg_len - offset);
    for (nlattr* attr = attrs; nla_ok(attr, remaining); attr = nla_next(attr, &remaining)) {
        // Only the message text is kept; other attributes are passed over, and a later message
        // attribute replaces an earlier one.
        if (nla_type(attr) != NLMSGERR_ATTR_MSG) continue;
        const char* text = static_cast<const char*>(nla_data(attr));
        // strnlen stops at the attribute's length even when the text has no terminating NUL.
        answer.reason.assign(text, strnlen(text, static_cast<std::size_t>(nla_len(attr))));
    }
    return answer;
}

std::string RefusalText(const Answer& answer) {
    if (!answer.reason.empty()) return answer.reason;
    // Either sign is accepted: -EPERM and EPERM give the same text.
    return std::strerror(answer.error < 0 ? -answer.error : answer.error);
}

Answer TryRequest(const Namespace& ns, nl_msg* message) {
    // owned frees the message on every path, the dry run and a throw included.
    std::unique_ptr<nl_msg, MessageFree> owned(message);
    if (DryRun()) {
        // In a dry run the request is only rehearsed and gives an empty Answer (success); nothing
        // is sent and the generation stays as it was.
        RehearseRequest(ns, nlmsg_hdr(message));
        return {};
    }
    nl_sock* sock = RouteSocket(ns);
    AskForReasons(sock);
    // The generation is bumped before sending, so a request that the kernel refuses, or whose send
    // fails, still counts as a possible change.
    Changed();
    Check(nl_send_auto(sock, message), "cannot send a request to the kernel");
    Callbacks cb = CloneCallbacks(sock);
    Waiting waiting;
    nl_cb_err(cb.get(), NL_CB_CUSTOM, OnError, &waiting);
    nl_cb_set(cb.get(), NL_CB_ACK, NL_CB_CUSTOM, OnAck, &waiting);
    while (!waiting.done) {
        // nl_recvmsgs is called until a handler sets done; a receive error throws only while no
        // answer has come yet.
        int error = nl_recvmsgs(sock, cb.get());
        if (error < 0 && !waiting.done) Check(error, "cannot read the kernel's answer");
    }
    return waiting.answer;
}

void Request(const Namespace& ns, nl_msg* message, const std::string& what) {
    Answer answer = TryRequest(ns, message);
    // The message reads "what: reason", where the reason is the kernel's own text or else its
    // errno text.
    if (answer.error != 0) throw HostCtlException(what + ": " + RefusalText(answer));
}

OwnSocket::OwnSocket(const Namespace& ns, bool strict) {
    int error = 0;
    // The socket is made inside the namespace and stays bound to that namespace's network stack
    // after Run returns; errno is taken right after socket() so that nothing later overwrites it.
    ns.Run([&] {
        fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        error = errno;
    });
    if (fd_ < 0) {
        // The namespace is named in the error only when it is not the program's own.
        throw HostCtlException("cannot open a netlink socket" +
                               (ns.IsOwn() ? std::string() : " in namespace " + ns.Name()) + ": " +
                               std::strerror(error));
    }
    int one = 1;
    // Extended acknowledgements give Dump's errors the kernel's reason text, as for TryRequest.
    static_cast<void>(setsockopt(fd_, SOL_NETLINK, NETLINK_EXT_ACK, &one, sizeof(one)));
    // A kernel without strict checking takes the request all the same (and dumps everything:
    // what is not wanted is left out by the reader as well).
    if (strict) static_cast<void>(setsockopt(fd_, SOL_NETLINK, NETLINK_GET_STRICT_CHK, &one, sizeof(one)));
}

OwnSocket::~OwnSocket() {
    close(fd_);
}

void Dump(const Namespace& ns, int type, const void* header, std::size_t size,
          const std::function<void()>& restart, const std::function<void(const nlmsghdr*)>& each,
          const std::string& what) {
    // A namespace a dry run would make holds nothing yet.
    if (IsPlannedNamespace(ns)) return restart();
    OwnSocket sock(ns, true);
    // A dump comes in messages of at most 32 KiB (the kernel's bound for a reader's buffer).
    std::vector<char> buffer(64 * 1024);
    for (unsigned sequence = 1;; ++sequence) {
        // Each attempt calls restart first, so the caller drops what an interrupted attempt gave,
        // and each attempt uses a new sequence number so that late replies from the earlier
        // attempt are skipped.
        restart();
        // The request is the netlink header followed by the caller's fixed header of size bytes,
        // padded to alignment with zero bytes.
        std::vector<char> request(NLMSG_SPACE(size));
        auto* message = reinterpret_cast<nlmsghdr*>(request.data());
        message->nlmsg_len = static_cast<unsigned>(NLMSG_LENGTH(size));
        message->nlmsg_type = static_cast<unsigned short>(type);
        message->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        message->nlmsg_seq = sequence;
        std::memcpy(NLMSG_DATA(message), header, size);
        // A zeroed sockaddr_nl, with port 0, addresses the kernel.
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (sendto(sock.Fd(), request.data(), message->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                   sizeof(kernel)) < 0)
            throw HostCtlException(what + ": " + std::strerror(errno));

        std::exception_ptr failure;
        bool interrupted = false;
        for (bool done = false; !done;) {
            iovec part{buffer.data(), buffer.size()};
            msghdr received{};
            received.msg_iov = &part;
            received.msg_iovlen = 1;
            ssize_t length = recvmsg(sock.Fd(), &received, 0);
            if (length < 0 && errno == EINTR) continue;
            if (length < 0) throw HostCtlException(what + ": " + std::strerror(errno));
            // MSG_TRUNC means the datagram did not fit the buffer and its tail is lost, so the
            // dump cannot be relied on.
            if (received.msg_flags & MSG_TRUNC)
                throw HostCtlException(what + ": a reply was too long to read");
            int remaining = static_cast<int>(length);
            for (auto* reply = reinterpret_cast<nlmsghdr*>(buffer.data()); nlmsg_ok(reply, remaining);
                 reply = nlmsg_next(reply, &remaining)) {
                if (reply->nlmsg_seq != sequence) continue;  // what is left of an abandoned dump
                // The flag is noted but reading goes on to NLMSG_DONE, so the socket holds none of
                // this dump's replies when the next attempt starts.
                if (reply->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
                if (reply->nlmsg_type == NLMSG_DONE) {
                    done = true;
                    break;
                }
                if (reply->nlmsg_type == NLMSG_ERROR) {
                    // An error of 0 is an acknowledgement and is skipped; any other error refuses
                    // the whole dump at once.
                    Answer answer = ParseAnswer(reply);
                    if (answer.error != 0) throw HostCtlException(what + ": " + RefusalText(answer));
                    continue;
                }
                // Types below NLMSG_MIN_TYPE are control messages, not data; after a failure the
                // rest is only drained so that each gets no more calls.
                if (reply->nlmsg_type < NLMSG_MIN_TYPE || failure) continue;
                // The first failure is kept and thrown once the whole reply is read.
                try {
                    each(reply);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
        }
        if (failure) std::rethrow_exception(failure);
        // The table changed while the kernel was dumping it: what came is not consistent.
        if (interrupted && sequence < 8) continue;
        return;
    }
}

unsigned long Generation() {
    return g_generation;
}

// TryRequest calls this before each request it sends.
void Changed() {
    ++g_generation;
}

std::string AddressText(int family, const void* bytes, std::size_t length) {
    // Another family, or too few bytes for the family, gives empty text; bytes beyond the first 4
    // or 16 are ignored.
    if (!((family == AF_INET && length >= 4) || (family == AF_INET6 && length >= 16))) return {};
    if (family == AF_INET) {
        in_addr address;
        std::memcpy(&address, bytes, sizeof(address));
        // IPv4 goes through Ipv4Address's text form, and IPv6 through inet_ntop.
        return HostCtl::Network::Ipv4Address(address).GetStringAddress();
    }
    char text[INET6_ADDRSTRLEN];
    if (!inet_ntop(family, bytes, text, sizeof(text))) return {};
    return text;
}

std::string AttributeAddress(int family, const nlattr* attr) {
    // A missing attribute gives empty text, as a malformed one does.
    if (!attr) return {};
    return AddressText(family, nla_data(attr), static_cast<std::size_t>(nla_len(attr)));
}

bool AddressBytes(int family, const std::string& text, unsigned char bytes[16]) {
    // bytes is zeroed first, so an IPv4 address fills only the first 4 bytes and leaves the rest
    // zero, and a failed parse returns false with all 16 bytes zero.
    std::memset(bytes, 0, 16);
    return (family == AF_INET || family == AF_INET6) && inet_pton(family, text.c_str(), bytes) == 1;
}

}  // namespace TknCtl::Linux::Kernel
