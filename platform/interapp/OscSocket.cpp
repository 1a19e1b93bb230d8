/*
 * Wraps a bound UDP socket and a receive thread that hands every datagram, decoded with liblo, to
 * one handler along with the sender's address. The constructor binds the numeric address, reads
 * back the port actually chosen and starts the thread; the thread polls the socket together with a
 * wake pipe, and the destructor writes to that pipe and joins the thread before closing the
 * descriptors. OscPeer holds a raw socket address, which operator== and isLoopback inspect per
 * family, and resolve() fills it from an OSC URL for send() to use.
 */
#include "platform/interapp/OscSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace lv {

bool OscPeer::operator==(const OscPeer& other) const {
    // Peers of different families never match, so an IPv4 sender is never taken for an IPv6 server
    // with the same port.
    if (address.ss_family != other.address.ss_family) return false;
    if (address.ss_family == AF_INET) {
        auto* a = reinterpret_cast<const sockaddr_in*>(&address);
        auto* b = reinterpret_cast<const sockaddr_in*>(&other.address);
        return a->sin_port == b->sin_port && a->sin_addr.s_addr == b->sin_addr.s_addr;
    }
    if (address.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<const sockaddr_in6*>(&address);
        auto* b = reinterpret_cast<const sockaddr_in6*>(&other.address);
        return a->sin6_port == b->sin6_port &&
               std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0;
    }
    // Any other family compares unequal, even to itself.
    return false;
}

bool OscPeer::isLoopback() const {
    if (address.ss_family == AF_INET) {
        auto* a = reinterpret_cast<const sockaddr_in*>(&address);
        return (ntohl(a->sin_addr.s_addr) >> 24) == 127;
    }
    if (address.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<const sockaddr_in6*>(&address);
        return IN6_IS_ADDR_LOOPBACK(&a->sin6_addr);
    }
    return false;
}

std::string OscPeer::text() const {
    char host[NI_MAXHOST] = "?";
    char service[NI_MAXSERV] = "?";
    // The numeric flags keep this from doing any name lookup; if the call fails, the "?" defaults
    // remain.
    getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
    return std::string(host) + ":" + service;
}

OscSocket::OscSocket(const std::string& host, int port, Handler handler)
    : host_(host), handler_(std::move(handler)) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // Only numeric hosts and ports are accepted, and AI_PASSIVE lets a wildcard host bind every
    // interface.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        error_ = "not a numeric address: " + host;
        return;
    }
    int fd = socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
        error_ = "cannot bind " + host + ":" + service + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        freeaddrinfo(found);
        return;
    }
    freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    // With port 0 the system picks the port, so the real one is read back for port() and url().
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    if (pipe2(wake_, O_CLOEXEC) != 0) {
        error_ = "cannot make a pipe";
        close(fd);
        return;
    }
    fd_ = fd;
    thread_ = std::thread([this] { run(); });
}

OscSocket::~OscSocket() {
    if (thread_.joinable()) {
        char c = 0;
        (void)!write(wake_[1], &c, 1);
        thread_.join();
    }
    for (int f : {fd_, wake_[0], wake_[1]}) {
        if (f >= 0) close(f);
    }
}

std::string OscSocket::url() const {
    const bool v6 = host_.find(':') != std::string::npos;
    return "osc.udp://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_) + "/";
}

void OscSocket::run() {
    // 65536 bytes holds any UDP datagram whole.
    std::vector<char> buffer(65536);
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Any event on the wake pipe, whether a written byte or the pipe closing, ends the thread;
        // the destructor relies on this to join it.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        OscPeer from;
        from.length = sizeof from.address;
        ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from.address),
                             &from.length);
        // Empty datagrams and receive errors are skipped without ending the loop.
        if (n <= 0) continue;
        const char* path = lo_get_path(buffer.data(), n);
        int result = 0;
        lo_message message = lo_message_deserialise(buffer.data(), static_cast<size_t>(n), &result);
        // Anything that does not decode still reaches the handler, as a message without a path, so
        // that it can say so.
        handler_(message && path ? std::string(path) : std::string(), message, from);
        if (message) lo_message_free(message);
    }
}

bool OscSocket::send(const OscPeer& to, const std::string& path, lo_message message) {
    if (fd_ < 0) return false;
    size_t size = 0;
    void* data = lo_message_serialise(message, path.c_str(), nullptr, &size);
    if (!data) return false;
    ssize_t sent = sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&to.address), to.length);
    std::free(data);
    // True only when the whole datagram went out in one sendto.
    return sent == static_cast<ssize_t>(size);
}

bool OscSocket::resolve(const std::string& url, OscPeer& peer) {
    char* host = lo_url_get_hostname(url.c_str());
    char* port = lo_url_get_port(url.c_str());
    bool ok = false;
    if (host && port) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        // Unlike the constructor, this lookup allows host names, and the first address found is
        // used.
        if (getaddrinfo(host, port, &hints, &found) == 0 && found) {
            std::memcpy(&peer.address, found->ai_addr, found->ai_addrlen);
            peer.length = found->ai_addrlen;
            freeaddrinfo(found);
            ok = true;
        }
    }
    // Both strings come from liblo's URL helpers and are freed here whatever the outcome.
    std::free(host);
    std::free(port);
    return ok;
}

}  // namespace lv
