#pragma once
// A UDP socket that speaks OSC (messages encoded and decoded by liblo), bound to one address, with a
// receive thread of its own. Each message arrives with the address it came from, so that callers can
// check the sender; replies go back through the same socket.
//
// Threads: the handler runs on the receive thread. send() may be called from any thread. The
// constructor and destructor on the main thread.

#include <lo/lo.h>
#include <netinet/in.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace lv {

struct OscPeer {
    sockaddr_storage address{};
    socklen_t length = 0;
    bool operator==(const OscPeer& other) const;
    bool isLoopback() const;
    std::string text() const;  // "host:port", for log lines
};

class OscSocket {
public:
    // path and message are valid only during the call; the message is freed afterwards.
    using Handler = std::function<void(const std::string& path, lo_message message, const OscPeer& from)>;

    // Binds to host (a numeric address, "127.0.0.1" for the loopback interface only) and port (0: any
    // free port). On failure ok() is false and error() says why.
    OscSocket(const std::string& host, int port, Handler handler);
    ~OscSocket();
    OscSocket(const OscSocket&) = delete;
    OscSocket& operator=(const OscSocket&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    // "osc.udp://127.0.0.1:PORT/"
    std::string url() const;

    // Sends one message (types and values as for lo_message_add). False when it could not be sent.
    bool send(const OscPeer& to, const std::string& path, lo_message message);
    // Resolves an OSC URL ("osc.udp://host:port/") to a peer. False when it cannot.
    static bool resolve(const std::string& url, OscPeer& peer);

private:
    void run();
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::string host_;
    std::string error_;
    Handler handler_;
    std::thread thread_;
};

}  // namespace lv
