#pragma once
// The real backend (parse-server on PostgreSQL) that the CTest fixture "lv_backend" starts once for
// every test that needs it, with tests/support/backend-fixture and scripts/backend.
//
// To use it in a test program:
//   - register the program with lv_test(name SOURCES ... LIBS lv_test_backend ... BACKEND): BACKEND
//     makes each of its tests require the fixture, so ctest starts the server first (also for
//     `ctest -R name`) and stops it after the last test that needs it;
//   - in the test, BackendServer::shared() gives the running server: config() is what the app's
//     client takes (address, application id "lunavel-dev", no client key); seed and inspect records
//     with the master key through createRecord(), masterCall() and deleteAll(); analyticsEvents()
//     lists the events the server logged. The master key is read from the fixture's state folder
//     (mode 600) and never printed, not even in a failure message.
//   - The server is shared by all test programs running at the same time: give seeded records
//     something unique (BackendServer::uniqueTag()) and query for it, rather than counting a whole
//     class.
//
// shared() throws std::runtime_error with the reason (and the fixture's log) when the fixture is
// not running, so that a test needing the backend fails loudly instead of skipping.
// Any thread.

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/backend/BackendConfig.h"

namespace lv::test {

class BackendServer {
public:
    static const BackendServer& shared();

    const std::string& url() const { return url_; }  // "http://127.0.0.1:<port>/parse"
    const std::string& applicationId() const { return applicationId_; }
    backend::BackendConfig config() const;

    // A REST call with the master key; throws std::runtime_error on a transport error or an HTTP
    // status outside 2xx (the message holds the status and the server's answer).
    nlohmann::json masterCall(const std::string& method, const std::string& path,
                              const nlohmann::json& body = nullptr) const;
    // A REST call as any client makes it: the application id and nothing else. body goes as it stands
    // (a GET carries one when it is given).
    struct Answer {
        long status = 0;      // 0: no answer
        nlohmann::json json;  // the body as JSON (discarded when it is none)
        std::string body;
        std::string headers;  // the answer's header lines, as sent
    };
    Answer clientCall(const std::string& method, const std::string& path, const std::string& body = {},
                      const std::string& contentType = "application/json") const;
    // Creates a record with the master key (any class, any field); returns its identifier.
    std::string createRecord(const std::string& className, const nlohmann::json& fields) const;
    // Deletes every record of className that matches where (all of them when where is empty).
    void deleteAll(const std::string& className,
                   const nlohmann::json& where = nlohmann::json::object()) const;
    // The analytics events the server logged so far, oldest first (their names).
    std::vector<std::string> analyticsEvents() const;
    // Makes the stored upload of this name (as the server gave it; letters, digits, '-', '_', '.')
    // look as old as age, as if uploaded that long ago.
    void ageUpload(const std::string& name, std::chrono::seconds age) const;
    // A text unique to this test process and call, for tagging seeded records.
    static std::string uniqueTag();

private:
    BackendServer() = default;
    std::string url_;
    std::string applicationId_;
    std::string dataDir_;
    std::string masterKey_;
};

}  // namespace lv::test
