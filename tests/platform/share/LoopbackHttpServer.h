#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the tests: it records each request whole and answers each
// with the response set for it. One request per connection.

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lv::test {

struct HttpRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct HttpResponse {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

// An answer given as raw bytes (broken or partial HTTP), or none at all.
struct RawReply {
    std::string bytes;   // sent as they stand
    bool stall = false;  // read the request, answer nothing and hold the connection until the end
};

class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(HttpResponse response);
    explicit LoopbackHttpServer(RawReply reply);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<HttpRequest> requests() const;

private:
    void serve();
    HttpResponse response_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    std::optional<RawReply> raw_;
    std::vector<int> stalled_;  // connections held open unanswered
    std::thread thread_;
};

struct MultipartPart {
    std::string name, fileName, contentType, content;
};
// The parts of a multipart/form-data body, given the request's Content-Type header.
std::vector<MultipartPart> parseMultipart(const std::string& contentType, const std::string& body);

}  // namespace lv::test
