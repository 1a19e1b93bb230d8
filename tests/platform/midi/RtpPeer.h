#pragma once
// A network MIDI peer for tests: packet builders for the session protocol and a UDP socket on
// loopback that sends and waits for packets.

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lv::test {

using Bytes = std::vector<std::uint8_t>;

inline std::uint32_t be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}
inline void put32(Bytes& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}
inline void put64(Bytes& b, std::uint64_t v) {
    put32(b, static_cast<std::uint32_t>(v >> 32));
    put32(b, static_cast<std::uint32_t>(v));
}

inline Bytes sessionPacket(const char* command, std::uint32_t token, std::uint32_t ssrc,
                           const std::string& name) {
    Bytes b{0xFF, 0xFF, static_cast<std::uint8_t>(command[0]), static_cast<std::uint8_t>(command[1])};
    put32(b, 2);
    put32(b, token);
    put32(b, ssrc);
    b.insert(b.end(), name.begin(), name.end());
    if (!name.empty()) b.push_back(0);
    return b;
}

inline Bytes clockSync(std::uint32_t ssrc, std::uint8_t count, std::uint64_t ts1) {
    Bytes b{0xFF, 0xFF, 'C', 'K'};
    put32(b, ssrc);
    b.insert(b.end(), {count, 0, 0, 0});
    put64(b, ts1);
    put64(b, 0);
    put64(b, 0);
    return b;
}

// One UDP socket of the test peer on loopback.
class Socket {
public:
    Socket() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~Socket() { close(fd_); }
    void sendTo(std::uint16_t port, const Bytes& packet) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // The next packet, or nothing after timeoutMs.
    Bytes receive(int timeoutMs = 2000) const {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return {};
        Bytes b(4096);
        ssize_t n = recv(fd_, b.data(), b.size(), 0);
        b.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return b;
    }

private:
    int fd_ = -1;
};

}  // namespace lv::test
