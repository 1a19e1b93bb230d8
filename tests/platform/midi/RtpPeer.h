#pragma once
// A network MIDI peer for tests: packet builders for the session protocol and a UDP socket on
// loopback that sends and waits for packets.

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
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

inline Bytes clockSync(std::uint32_t ssrc, std::uint8_t count, std::uint64_t ts1, std::uint64_t ts2 = 0,
                       std::uint64_t ts3 = 0) {
    Bytes b{0xFF, 0xFF, 'C', 'K'};
    put32(b, ssrc);
    b.insert(b.end(), {count, 0, 0, 0});
    put64(b, ts1);
    put64(b, ts2);
    put64(b, ts3);
    return b;
}

// The session command of a packet ("OK", "BY", "CK"...), or "none".
inline std::string command(const Bytes& b) {
    return b.size() >= 4 && b[0] == 0xFF && b[1] == 0xFF ? std::string(b.begin() + 2, b.begin() + 4)
                                                         : std::string("none");
}

// One UDP socket of the test peer on loopback; another loopback address (127.0.0.2 and on) stands
// for another machine.
class Socket {
public:
    explicit Socket(std::uint32_t host = INADDR_LOOPBACK) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(host);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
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

// Carries a clock exchange to its end as a peer does: its stamp, the session's answer, then the
// three stamps back. Then it starts the next exchange, as a peer does at first, whose answer shows
// that the session has read the end of this one. False when the session did not answer.
inline bool syncClock(const Socket& data, std::uint16_t dataPort, std::uint32_t ssrc) {
    data.sendTo(dataPort, clockSync(ssrc, 0, 1));
    const Bytes answer = data.receive();
    if (command(answer) != "CK" || answer.size() < 28 || answer[8] != 1) return false;
    const std::uint64_t theirs = (std::uint64_t{be32(answer, 20)} << 32) | be32(answer, 24);
    data.sendTo(dataPort, clockSync(ssrc, 2, 1, theirs, 2));
    data.sendTo(dataPort, clockSync(ssrc, 0, 3));
    return command(data.receive()) == "CK";
}

// Joins the session at controlPort as a peer does: invitation on the control port, then on the data
// port (the next one), then a clock exchange, each step pause after the answer to the last (a
// network's delay). False when a step was not answered as it should be.
inline bool joinSession(const Socket& control, const Socket& data, std::uint16_t controlPort,
                        std::uint32_t ssrc, const std::string& name = "peer", std::uint32_t token = 1,
                        std::chrono::milliseconds pause = {}) {
    const auto dataPort = static_cast<std::uint16_t>(controlPort + 1);
    control.sendTo(controlPort, sessionPacket("IN", token, ssrc, name));
    if (command(control.receive()) != "OK") return false;
    std::this_thread::sleep_for(pause);
    data.sendTo(dataPort, sessionPacket("IN", token, ssrc, name));
    if (command(data.receive()) != "OK") return false;
    std::this_thread::sleep_for(pause);
    return syncClock(data, dataPort, ssrc);
}

}  // namespace lv::test
