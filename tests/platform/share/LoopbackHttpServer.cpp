#include "tests/platform/share/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace lv::test {

LoopbackHttpServer::LoopbackHttpServer(HttpResponse response) : response_(std::move(response)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroing addr leaves sin_port at 0, so bind takes any free port. getsockname then writes the
    // chosen port back into this same addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The first step that fails throws, so no serving thread is started.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("the test HTTP server cannot listen on loopback");
    port_ = ntohs(addr.sin_port);
    // The thread is started last, after fd_ and port_ are set, because serve() reads both.
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::LoopbackHttpServer(RawReply reply) : LoopbackHttpServer(HttpResponse{}) {
    std::lock_guard<std::mutex> lock(mutex_);
    // raw_ is set under mutex_ because serve() reads it under the same lock, once per connection.
    raw_ = std::move(reply);
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // serve() checks stop_ every 20 ms, so the join waits at most for that interval plus any
    // connection in progress. Stalled sockets are closed only after the join, because only serve()
    // adds to stalled_.
    stop_.store(true);
    thread_.join();
    for (const int client : stalled_) close(client);
    close(fd_);
}

std::vector<HttpRequest> LoopbackHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so callers can look at it while the thread keeps recording.
    return requests_;
}

void LoopbackHttpServer::serve() {
    while (!stop_.load()) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        const int client = accept(fd_, nullptr, nullptr);
        if (client < 0) continue;
        std::string data;
        char buffer[65536];
        HttpRequest request;
        size_t headerEnd = std::string::npos;
        size_t contentLength = 0;
        for (;;) {
            pollfd c{client, POLLIN, 0};
            // Each wait for more bytes lasts up to 5 s. A timeout, a closed peer or an error ends
            // the read.
            if (poll(&c, 1, 5000) <= 0) break;
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            data.append(buffer, static_cast<size_t>(n));
            // Headers are parsed once, the first time the blank line arrives. headerEnd marks the
            // start of "\r\n\r\n".
            if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
                size_t pos = data.find("\r\n");
                const std::string line = data.substr(0, pos);
                request.method = line.substr(0, line.find(' '));
                // For "POST /tracks HTTP/1.1", the target is what lies between the first and the
                // last space: "/tracks".
                request.target = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
                // pos sits on each CRLF. For "GET / HTTP/1.1\r\nHost: x\r\n\r\n", pos is 14 and
                // headerEnd is 23. One pass yields "Host: x" and sets pos to 23, which ends the
                // loop.
                while (pos < headerEnd) {
                    const size_t next = data.find("\r\n", pos + 2);
                    const std::string header = data.substr(pos + 2, next - pos - 2);
                    const size_t colon = header.find(':');
                    std::string name = header.substr(0, colon);
                    std::transform(name.begin(), name.end(), name.begin(),
                                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
                    // A line without a colon gets an empty value. Leading spaces are dropped, and
                    // a repeated name keeps the last value.
                    std::string value = colon == std::string::npos ? "" : header.substr(colon + 1);
                    value.erase(0, value.find_first_not_of(' '));
                    if (!name.empty()) request.headers[name] = value;
                    pos = next;
                }
                if (request.headers.count("content-length"))
                    contentLength = std::stoul(request.headers["content-length"]);
            }
            // Done once headerEnd + 4 + Content-Length bytes have arrived. Without Content-Length,
            // only the headers are waited for.
            if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength) break;
        }
        // A connection that ends before the blank line is not recorded, but it is still answered.
        if (headerEnd != std::string::npos) {
            request.body = data.substr(headerEnd + 4);
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        std::optional<RawReply> raw;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            raw = raw_;
        }
        // A stalled socket stays open and unanswered until the destructor runs, and the loop moves
        // on to the next connection.
        if (raw && raw->stall) {
            stalled_.push_back(client);
            continue;
        }
        // {201, body} becomes "HTTP/1.1 201 Answer" with the configured Content-Type, the exact
        // Content-Length and Connection: close.
        const std::string reply = raw ? raw->bytes
                                      : "HTTP/1.1 " + std::to_string(response_.status) +
                                            " Answer\r\nContent-Type: " + response_.contentType +
                                            "\r\nContent-Length: " + std::to_string(response_.body.size()) +
                                            "\r\nConnection: close\r\n\r\n" + response_.body;
        // MSG_NOSIGNAL stops a client that has already hung up from raising SIGPIPE in the test
        // process.
        send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        close(client);
    }
}

std::vector<MultipartPart> parseMultipart(const std::string& contentType, const std::string& body) {
    std::vector<MultipartPart> parts;
    const size_t b = contentType.find("boundary=");
    if (b == std::string::npos) return parts;
    // The boundary is the rest of the header after "boundary=". A header without one gives no
    // parts.
    const std::string delimiter = "--" + contentType.substr(b + 9);
    size_t pos = body.find(delimiter);
    while (pos != std::string::npos) {
        pos += delimiter.size();
        if (body.compare(pos, 2, "--") == 0) break;  // the closing delimiter
        pos += 2;                                    // CRLF
        const size_t headersEnd = body.find("\r\n\r\n", pos);
        // The CRLF before the next delimiter belongs to the delimiter, not to the part's content.
        const size_t next = body.find("\r\n" + delimiter, headersEnd);
        if (headersEnd == std::string::npos || next == std::string::npos) break;
        const std::string headers = body.substr(pos, headersEnd - pos);
        MultipartPart part;
        auto quoted = [&headers](const std::string& key) {
            const size_t k = headers.find(key + "=\"");
            if (k == std::string::npos) return std::string();
            const size_t start = k + key.size() + 2;
            return headers.substr(start, headers.find('"', start) - start);
        };
        part.name = quoted("name");
        part.fileName = quoted("filename");
        // When Content-Type is the last part header, no CRLF follows it inside headers, so find
        // returns npos and substr takes the rest.
        const size_t ct = headers.find("Content-Type: ");
        if (ct != std::string::npos)
            part.contentType = headers.substr(ct + 14, headers.find("\r\n", ct) - ct - 14);
        part.content = body.substr(headersEnd + 4, next - headersEnd - 4);
        parts.push_back(part);
        // Steps past the CRLF, so the next pass finds the delimiter at pos.
        pos = next + 2;
    }
    return parts;
}

}  // namespace lv::test
