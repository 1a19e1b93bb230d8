/*
 * Gives tests a handle on the running backend fixture: shared() reads the fixture's state folder
 * once, and every call then goes to the server with libcurl, one easy handle per call.
 * masterCall() sends the application id and master key and throws on any failure, and
 * createRecord() and deleteAll() are built on it. clientCall() sends only the application id and
 * hands back whatever came, status 0 included. ageUpload() and analyticsEvents() work on the
 * server's data folder directly rather than over HTTP.
 */
#include "tests/support/BackendServer.h"

#include <curl/curl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace lv::test {

namespace {

// A non-empty LV_BACKEND_FIXTURE_DIR in the environment overrides the folder compiled in.
std::string fixtureDir() {
    if (const char* dir = std::getenv("LV_BACKEND_FIXTURE_DIR"); dir && *dir) return dir;
    return LV_BACKEND_FIXTURE_DIR;
}

// A file that cannot be opened reads as an empty string, so a fixture that never ran leaves url_
// and masterKey_ empty and shared() throws.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// libcurl write and header callback: it appends each chunk to the std::string passed as user data.
// Returning the full byte count tells curl that everything was taken; any other count would abort
// the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

}  // namespace

// The static is built on the first call, and C++ makes concurrent first calls wait for it. If the
// lambda throws, nothing is stored, so the next call reads the folder again and throws again.
const BackendServer& BackendServer::shared() {
    static const BackendServer server = [] {
        const std::string dir = fixtureDir();
        const std::string env = readFile(dir + "/env");
        BackendServer s;
        std::istringstream lines(env);
        std::string line;
        while (std::getline(lines, line)) {
            const auto equals = line.find('=');
            if (equals == std::string::npos) continue;
            const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
            if (key == "LUNAVEL_BACKEND_URL")
                s.url_ = value;
            else if (key == "LUNAVEL_BACKEND_APP_ID")
                s.applicationId_ = value;
            else if (key == "LUNAVEL_BACKEND_DATA")
                s.dataDir_ = value;
        }
        // Trailing CR and LF are stripped so that the key does not end the X-Parse-Master-Key
        // header with a line break.
        std::string key = readFile(dir + "/master-key");
        while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
        s.masterKey_ = key;
        // The message includes the fixture's log but never the key itself.
        if (s.url_.empty() || s.masterKey_.empty())
            throw std::runtime_error("the backend fixture is not running (no state in " + dir +
                                     "): register the test with lv_test(... BACKEND). Fixture log:\n" +
                                     readFile(dir + "/log"));
        return s;
    }();
    return server;
}

backend::BackendConfig BackendServer::config() const {
    backend::BackendConfig config;
    config.server = url_;
    config.applicationId = applicationId_;
    return config;
}

nlohmann::json BackendServer::masterCall(const std::string& method, const std::string& path,
                                         const nlohmann::json& body) const {
    // The header list must outlive curl_easy_perform, which is why it is owned here next to the
    // handle.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("X-Parse-Application-Id: " + applicationId_).c_str());
    headers = curl_slist_append(headers, ("X-Parse-Master-Key: " + masterKey_).c_str());
    headers = curl_slist_append(headers, "Content-Type: application/json");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(headers, curl_slist_free_all);
    const std::string url = url_ + path;
    // A null body sends no fields at all, which is what a GET or DELETE needs. payload stays alive
    // until perform returns, because curl keeps only the pointer.
    const std::string payload = body.is_null() ? std::string() : body.dump();
    std::string answer;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!body.is_null()) curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
    // NOSIGNAL keeps the 30 s timeout from relying on signals, since the header allows calls from
    // any thread.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    const CURLcode code = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // A transport failure is checked first, because status is left at 0 when no answer came.
    if (code != CURLE_OK)
        throw std::runtime_error(method + " " + path +
                                 ": no answer from the backend fixture: " + curl_easy_strerror(code));
    if (status < 200 || status > 299)
        throw std::runtime_error(method + " " + path + ": HTTP " + std::to_string(status) + ": " + answer);
    // With exceptions off, a body that is not JSON, such as an empty one, comes back as a
    // discarded value rather than throwing.
    return nlohmann::json::parse(answer, nullptr, false);
}

BackendServer::Answer BackendServer::clientCall(const std::string& method, const std::string& path,
                                                const std::string& body,
                                                const std::string& contentType) const {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("X-Parse-Application-Id: " + applicationId_).c_str());
    headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(headers, curl_slist_free_all);
    const std::string url = url_ + path;
    Answer answer;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
    // The explicit size lets body hold any bytes, zeros included. A GET with an empty body sets no
    // fields, so no body is sent.
    if (method != "GET" || !body.empty()) {
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &answer.headers);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    // answer.status is only filled when the transfer completed, so 0 marks "no answer".
    if (curl_easy_perform(curl.get()) == CURLE_OK)
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    answer.json = nlohmann::json::parse(answer.body, nullptr, false);
    return answer;
}

std::string BackendServer::createRecord(const std::string& className, const nlohmann::json& fields) const {
    // at() throws when the answer holds no objectId.
    return masterCall("POST", "/classes/" + className, fields).at("objectId").get<std::string>();
}

void BackendServer::deleteAll(const std::string& className, const nlohmann::json& where) const {
    // Length 0 makes curl take the length from the C string. The where filter is URL-encoded
    // because its JSON holds braces and quotes.
    char* escaped = curl_easy_escape(nullptr, where.dump().c_str(), 0);
    const std::string query = "/classes/" + className + "?limit=500&keys=objectId&where=" + escaped;
    curl_free(escaped);
    // An answer lists at most 500 records: ask again until none is left.
    for (;;) {
        // Kept whole: a range over a member of the temporary answer would outlive it.
        const nlohmann::json answer = masterCall("GET", query);
        // Deleting 1200 matches takes passes of 500, 500 and 200; a fourth pass finds none and
        // stops. A failing DELETE throws out of the loop.
        if (answer.at("results").empty()) break;
        for (const auto& record : answer.at("results"))
            masterCall("DELETE", "/classes/" + className + "/" + record.at("objectId").get<std::string>());
    }
}

void BackendServer::ageUpload(const std::string& name, std::chrono::seconds age) const {
    // Where the server's files adapter keeps an upload: files/<application id>/<name> in its data folder.
    const std::filesystem::path file = std::filesystem::path(dataDir_) / "files" / applicationId_ / name;
    // Moves the file's modification time back by age. The throwing overload is used, so a missing
    // upload raises std::filesystem::filesystem_error.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - age);
}

std::vector<std::string> BackendServer::analyticsEvents() const {
    std::vector<std::string> events;
    // A missing log yields no events. Lines that are not JSON objects with an "event" member are
    // skipped.
    std::ifstream in(dataDir_ + "/analytics.log");
    std::string line;
    while (std::getline(in, line)) {
        const auto event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_object() && event.contains("event")) events.push_back(event["event"].get<std::string>());
    }
    return events;
}

std::string BackendServer::uniqueTag() {
    static std::atomic<int> counter{0};
    // The atomic counter keeps tags distinct across threads, and the pid keeps them distinct
    // across concurrent test programs: "t4321-0", then "t4321-1".
    return "t" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace lv::test
