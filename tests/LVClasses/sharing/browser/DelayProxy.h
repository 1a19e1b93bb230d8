#pragma once
// A TCP relay on the loopback in front of the test's real backend server that holds back the
// answers to requests carrying a marker: the way a slow network or a busy server answers one query
// late while later ones come back at once. Everything else passes unchanged, both ways.
//
// Threads: the relay runs its own threads; the methods may be called from any thread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lv::test {

class DelayProxy {
public:
    // Relays to 127.0.0.1:targetPort.
    explicit DelayProxy(int targetPort) : target_(targetPort) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (listener_ < 0) throw std::runtime_error("DelayProxy: no socket");
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 16) != 0)
            throw std::runtime_error("DelayProxy: cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~DelayProxy() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor_.join();
        std::lock_guard lock(mutex_);
        for (auto& t : relays_) t.join();
    }
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    int port() const { return port_; }
    // Answers to requests whose bytes hold marker arrive delay late; an empty marker delays none.
    void delayAnswersTo(std::string marker, std::chrono::milliseconds delay) {
        std::lock_guard lock(mutex_);
        marker_ = std::move(marker);
        delay_ = delay;
    }

private:
    void acceptLoop() {
        while (!stopping_) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<uint16_t>(target_));
            if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            std::lock_guard lock(mutex_);
            relays_.emplace_back([this, client, server] { relay(client, server); });
        }
    }

    // One connection, both ways, in one thread: requests pass at once; the answer of a marked
    // request waits until its time has come.
    void relay(int client, int server) {
        using Clock = std::chrono::steady_clock;
        Clock::time_point holdUntil{};
        std::string seen;  // the request bytes so far (a marker may span reads)
        std::vector<char> buffer(1 << 16);
        for (;;) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(fds, 2, 100) < 0 || stopping_) break;
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
                if (n <= 0) break;
                seen.append(buffer.data(), static_cast<std::size_t>(n));
                {
                    std::lock_guard lock(mutex_);
                    if (!marker_.empty() && seen.find(marker_) != std::string::npos) {
                        holdUntil = Clock::now() + delay_;
                        seen.clear();
                    }
                }
                if (seen.size() > 8192) seen.erase(0, seen.size() - 4096);
                if (!sendAll(server, buffer.data(), static_cast<std::size_t>(n))) break;
            }
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                while (Clock::now() < holdUntil && !stopping_)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                const ssize_t n = ::recv(server, buffer.data(), buffer.size(), 0);
                if (n <= 0) break;
                if (!sendAll(client, buffer.data(), static_cast<std::size_t>(n))) break;
            }
        }
        ::close(client);
        ::close(server);
    }

    static bool sendAll(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    int target_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> relays_;
    std::string marker_;
    std::chrono::milliseconds delay_{0};
};

}  // namespace lv::test
