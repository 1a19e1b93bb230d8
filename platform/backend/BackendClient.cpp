/*
 * Talks to a REST record server through curl. Each call builds one HTTP request with the
 * application's id headers, collects the answer under a byte cap and parses it as JSON under
 * limits on depth, values and results. The outcome becomes a Result holding the JSON or a typed
 * Error, and errors are also logged. The Sync methods run the request on the calling thread and
 * refuse the main thread; save, find, first, upload and trackEvent queue the work for a small pool
 * of worker threads and post completions to the run loop, guarded by a shared alive flag. The
 * destructor stops the queue, raises the cancel flag that curl's progress function polls, and
 * joins the workers.
 */
#include "platform/backend/BackendClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/log/Log.h"
#include "platform/runloop/RunLoop.h"

namespace lv::backend {

using nlohmann::json;

// One line per kind: a transport error shows curl's code, and a server error shows both its own
// code and the HTTP status. The return after the switch covers a kind outside the listed ones.
std::string Error::describe() const {
    switch (kind) {
        case Kind::Transport:
            return "no answer (curl " + std::to_string(curlCode) + "): " + message;
        case Kind::Http:
            return "HTTP " + std::to_string(httpStatus) + (message.empty() ? "" : ": " + message);
        case Kind::Server:
            return "server error " + std::to_string(serverCode) + " (HTTP " + std::to_string(httpStatus) +
                   "): " + message;
        case Kind::BadAnswer:
            return "unreadable answer (HTTP " + std::to_string(httpStatus) + "): " + message;
        case Kind::NotFound:
            return "no record: " + message;
        case Kind::Refused:
            return "refused: " + message;
        case Kind::Cancelled:
            return "cancelled";
    }
    return message;
}

// Raw outcome of one transfer before call() interprets it. status stays 0 when no response
// arrived, tooLarge is set by collect, and cancelled is set by an abort or by a cancel seen before
// sending.
struct BackendClient::Answer {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::string curlMessage;
    bool tooLarge = false;
    bool cancelled = false;
};

namespace {

// Pointers shared by collect and progress during one perform call. It lives on perform's stack, so
// it lasts for the whole transfer.
struct Transfer {
    std::string* body;
    bool* tooLarge;
    const std::atomic<bool>* cancel;
    const Cancellation* owner;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // The cap is checked before appending, so the body never goes past kMaxAnswerBytes. Returning
    // 0 instead of n makes curl stop with a write error, which perform reports as a too-large
    // answer.
    if (transfer->body->size() + n > BackendClient::kMaxAnswerBytes) {
        *transfer->tooLarge = true;
        return 0;  // curl stops with a write error
    }
    transfer->body->append(data, n);
    return n;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<Transfer*>(user);
    // A non-zero return makes curl abort with CURLE_ABORTED_BY_CALLBACK. Either the client-wide
    // flag, raised by the destructor, or the call's own cancellation triggers it.
    return transfer->cancel->load() || (transfer->owner && transfer->owner->cancelled()) ? 1 : 0;
}

// Text that came from outside, made safe for one log line.
std::string oneLine(std::string text, std::size_t max = 200) {
    // The text is cut first, then every control byte, newline and DEL included, becomes a space. A
    // 300-byte text gives its first 200 bytes plus ... on one line.
    if (text.size() > max) text = text.substr(0, max) + "...";
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return text;
}

// Why an answer was refused while it was read.
struct AnswerRefused {
    std::string why;
};

// Builds an answer's JSON from the parser's events, refusing it (AnswerRefused) as soon as it goes
// past a limit, so that nothing beyond the limits is built: deeper than maxDepth levels, more entries
// in the top-level "results" list than maxResults, or more values of any kind (in any list or object,
// under any key) than valueBudget(maxResults). Each event costs constant time, so a parse is linear
// in the answer's size whatever its shape.
class AnswerBuilder final : public json::json_sax_t {
public:
    AnswerBuilder(int maxDepth, std::optional<std::size_t> maxResults)
        : maxDepth_(maxDepth), maxResults_(maxResults), maxValues_(valueBudget(maxResults)) {}

    // A query answer's envelope, or a whole answer of another call (a save's fields, a file's name, a
    // function's result, an error), holds some tens of values; a record holds about 20 (a "Padlayout"
    // with its typed values and access list) and up to some 200 ("News" with a title and a text for
    // each of up to a hundred languages). Both are given room several times over, and the whole stays
    // at tens of megabytes built at most (a value costs up to about 100 bytes).
    static constexpr std::size_t kValuesPerAnswer = 1024;
    static constexpr std::size_t kValuesPerResult = 256;
    static std::size_t valueBudget(std::optional<std::size_t> maxResults) {
        // Results are capped at 2^20 before multiplying, so the product cannot overflow. With
        // maxResults 100 the budget is 1024 + 100 × 256 = 26624 values; with none it is 1024.
        const std::size_t results = std::min<std::size_t>(maxResults.value_or(0), 1u << 20);
        return kValuesPerAnswer + results * kValuesPerResult;
    }

    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(value); }
    bool number_unsigned(number_unsigned_t value) override { return add(value); }
    bool number_float(number_float_t value, const string_t&) override { return add(value); }
    bool string(string_t& value) override { return add(std::move(value)); }
    bool binary(binary_t&) override { return refuse("the answer holds binary data"); }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override {
        // Taken before open() pushes the new list. A size of 1 means the root object is the
        // innermost container, so only a list directly under its results key becomes the results
        // list.
        const bool results = open_.size() == 1 && key_ == "results";
        if (!open(json::array())) return false;
        if (results) results_ = open_.back();
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& key) override {
        // operator[] creates the member, and slot_ points at it for the next value. A repeated key
        // reuses the member, so the later value replaces the earlier one.
        if (open_.size() == 1) key_ = key;
        slot_ = &(*open_.back())[std::move(key)];
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        // Returning false stops the parser; take() then hands back a discarded value instead of
        // throwing.
        malformed_ = true;
        return false;
    }

    // The answer once the parser has ended: discarded when it was not JSON; throws AnswerRefused when
    // a limit stopped it.
    json take(bool parsed) {
        if (refused_) throw AnswerRefused{*refused_};
        // Containers still open at the end mean the parser stopped midway.
        if (!parsed || malformed_ || !open_.empty()) return json(json::value_t::discarded);
        return std::move(root_);
    }

private:
    bool refuse(std::string why) {
        refused_ = std::move(why);
        return false;
    }
    // Counts a value about to be placed; false (refused) when it goes past a limit.
    bool admit() {
        // Every scalar and container counts, the root included. Only values placed directly in the
        // results list count as results, so the fields inside each result count toward the value
        // budget alone.
        if (++values_ > maxValues_)
            return refuse("the answer holds more than " + std::to_string(maxValues_) + " values");
        if (!open_.empty() && open_.back() == results_ && maxResults_ && ++resultCount_ > *maxResults_)
            return refuse("the answer holds more results than the " + std::to_string(*maxResults_) +
                          " asked for");
        return true;
    }
    // Places value in the innermost open list or object (or as the root); where it went.
    json* place(json&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }
    bool add(json&& value) {
        if (!admit()) return false;
        place(std::move(value));
        return true;
    }
    bool open(json&& container) {
        // Checked before counting: with maxDepth 3, [[[1]]] is accepted and a fourth nested list
        // is refused.
        if (open_.size() >= static_cast<std::size_t>(maxDepth_))
            return refuse("the answer nests deeper than " + std::to_string(maxDepth_) + " levels");
        if (!admit()) return false;
        // Its place stays put while it is open: nothing is added to its parent until it is closed.
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        // Clearing results_ when its list closes keeps later lists from counting as results.
        if (open_.back() == results_) results_ = nullptr;
        open_.pop_back();
        return true;
    }

    const int maxDepth_;
    const std::optional<std::size_t> maxResults_;
    const std::size_t maxValues_;
    json root_;
    std::vector<json*> open_;  // the lists and objects not closed yet, innermost last
    json* slot_ = nullptr;     // the value of the innermost object's last key
    std::string key_;          // the root object's last key
    json* results_ = nullptr;  // the root's "results" list while it is open
    // Values admitted so far, containers included.
    std::size_t values_ = 0;
    // Entries placed directly in the results list.
    std::size_t resultCount_ = 0;
    // The first refusal's reason; once it is set, take() throws it.
    std::optional<std::string> refused_;
    bool malformed_ = false;
};

// Parses an answer within the limits of AnswerBuilder. A malformed answer comes back discarded.
json parseAnswer(const std::string& body, int maxDepth, std::optional<std::size_t> maxResults) {
    AnswerBuilder builder(maxDepth, maxResults);
    // sax_parse returns false when a handler stopped it or the text is not JSON; take() tells the
    // two apart.
    const bool parsed = json::sax_parse(body, &builder);
    return builder.take(parsed);
}

// Constructing this runs curl_global_init, and the single static instance makes that happen once.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

BackendClient::BackendClient(BackendConfig config) : BackendClient(std::move(config), RunLoop::main()) {}

// The constructing thread is recorded as the main thread that the blocking calls refuse. alive_ is
// shared with every posted completion.
BackendClient::BackendClient(BackendConfig config, RunLoop& loop)
    : config_(std::move(config)),
      loop_(&loop),
      mainThread_(std::this_thread::get_id()),
      alive_(std::make_shared<bool>(true)) {
    static CurlGlobal global;  // once per process, before any worker exists
}

// The steps run in this order. alive_ goes false so completions already posted are dropped. The
// queue is emptied under the lock so no new work starts. cancel_ aborts running transfers at
// curl's next progress check. The notify wakes idle workers, which see stopping_ and return, and
// join then waits for all of them.
BackendClient::~BackendClient() {
    *alive_ = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    cancel_.store(true);
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void BackendClient::log(const std::string& line) const {
    logInfo("backend", line);
}

bool BackendClient::onMainThread() const {
    return std::this_thread::get_id() == mainThread_;
}

// A Refused error with no codes, logged at once, for blocking calls made on the main thread.
Error BackendClient::refused(const std::string& what) const {
    Error error{Error::Kind::Refused, 0, 0, 0,
                what + " is a blocking call and may not run on the main thread"};
    log("backend: " + error.describe());
    return error;
}

BackendClient::Answer BackendClient::perform(const std::string& method, const std::string& path,
                                             const std::string& body, const std::string& contentType,
                                             long timeoutSeconds, const Cancellation* cancellation) {
    Answer answer;
    // The unique_ptr frees the handle on every return path.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        answer.code = CURLE_FAILED_INIT;
        answer.curlMessage = "curl could not start";
        return answer;
    }
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("X-Parse-Application-Id: " + config_.applicationId).c_str());
    if (!config_.clientKey.empty())
        headers = curl_slist_append(headers, ("X-Parse-Client-Key: " + config_.clientKey).c_str());
    if (!contentType.empty()) headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
    // An empty Expect: header stops curl from sending Expect: 100-continue with request bodies.
    headers = curl_slist_append(headers, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);

    // The error buffer, the header list and body must outlive curl_easy_perform, since curl keeps
    // pointers to them; none is released before it returns.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Transfer transfer{&answer.body, &answer.tooLarge, &cancel_, cancellation};
    const std::string url = config_.server + path;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    // Only HTTP and HTTPS are allowed, no redirects are followed, and the peer certificate and
    // host name are checked.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, timeoutSeconds);
    // No signals are used for timeouts, which matters because transfers run on several worker
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Lunavel");
    // An empty string accepts every encoding curl can decode. collect receives the decoded bytes,
    // so its cap bounds the decoded body.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    // curl stops at once when the server announces a larger size.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // Progress must be on for the transfer-info function, and with it cancellation, to run.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // GET sends no body. Every other method goes as a custom request carrying the body, which curl
    // reads in place.
    if (method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    // Checked again here: a cancel that came while the call was being set up ends it at once.
    answer.cancelled = cancellation && cancellation->cancelled();
    if (answer.cancelled) return answer;
    answer.code = curl_easy_perform(c);
    // Only the progress function's abort counts as a cancel.
    answer.cancelled = answer.code == CURLE_ABORTED_BY_CALLBACK;
    // status is read even after a failure; it stays 0 when no response came.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    if (answer.code != CURLE_OK) {
        answer.curlMessage = errorBuffer[0] ? errorBuffer : curl_easy_strerror(answer.code);
        // An oversized answer shows up as a write error or a file-size error, and both get the
        // same message.
        if (answer.tooLarge || answer.code == CURLE_FILESIZE_EXCEEDED)
            answer.curlMessage = "the answer is larger than " + std::to_string(kMaxAnswerBytes) + " bytes";
    }
    return answer;
}

Result<json> BackendClient::call(const std::string& what, const std::string& method, const std::string& path,
                                 const std::string& body, const std::string& contentType, long timeoutSeconds,
                                 const Cancellation* cancellation, std::optional<std::size_t> maxResults) {
    // The outcome is sorted in this order: cancelled, transport failure, answer refused by the
    // parse limits, non-2xx status, then a 2xx answer that is not a JSON object. A 404 whose body
    // has an integer code 101 becomes Server error 101; a 503 with an HTML body becomes an Http
    // error with no message.
    const Answer answer = perform(method, path, body, contentType, timeoutSeconds, cancellation);
    auto fail = [&](Error error) {
        log("backend: " + what + " failed: " + error.describe());
        return Result<json>(std::move(error));
    };
    if (answer.cancelled)
        return fail(Error{Error::Kind::Cancelled, static_cast<int>(answer.code), 0, 0, "cancelled"});
    if (answer.code != CURLE_OK)
        return fail(Error{Error::Kind::Transport, static_cast<int>(answer.code), answer.status, 0,
                          oneLine(answer.curlMessage)});
    json parsed;
    try {
        // Parsed before the status check, so error bodies fall under the same limits; a refused
        // body gives BadAnswer whatever the status.
        parsed = parseAnswer(answer.body, kMaxDepth, maxResults);
    } catch (const AnswerRefused& refused) {
        return fail(Error{Error::Kind::BadAnswer, 0, answer.status, 0, refused.why});
    }
    if (answer.status < 200 || answer.status > 299) {
        if (parsed.is_object() && parsed.contains("code") && parsed["code"].is_number_integer()) {
            const std::string message = parsed.contains("error") && parsed["error"].is_string()
                                            ? parsed["error"].get<std::string>()
                                            : "";
            return fail(
                Error{Error::Kind::Server, 0, answer.status, parsed["code"].get<int>(), oneLine(message)});
        }
        // A body that is not JSON arrives here discarded and yields an empty message.
        const std::string message =
            parsed.is_object() && parsed.contains("error") && parsed["error"].is_string()
                ? parsed["error"].get<std::string>()
                : std::string();
        return fail(Error{Error::Kind::Http, 0, answer.status, 0, oneLine(message)});
    }
    if (parsed.is_discarded() || !parsed.is_object())
        return fail(Error{Error::Kind::BadAnswer, 0, answer.status, 0, "the answer is not a JSON object"});
    return parsed;
}

namespace {

// Class names are 1 to 64 ASCII letters, digits or underscores, so they go into the URL path
// unencoded.
bool validClassName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// Identifiers are 1 to 64 ASCII letters or digits.
bool validObjectId(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    for (const char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

Result<json> BackendClient::saveRequest(const Record& record, const Cancellation* cancellation) {
    const std::string what = "saving a \"" + oneLine(record.className(), 64) + "\" record";
    if (!validClassName(record.className())) {
        Error error{Error::Kind::Refused, 0, 0, 0, "not a class name"};
        log("backend: " + what + " failed: " + error.describe());
        return error;
    }
    // Compact JSON with non-ASCII kept as is; invalid UTF-8 is replaced rather than throwing.
    const std::string body = record.changesJson().dump(-1, ' ', false, json::error_handler_t::replace);
    // A new record is created with POST to its class. An existing one is updated with PUT to its
    // class and identifier, once the identifier passes the check.
    if (record.isNew())
        return call(what, "POST", "/classes/" + record.className(), body, "application/json",
                    kCallTimeoutSeconds, cancellation);
    if (!validObjectId(record.objectId())) {
        Error error{Error::Kind::Refused, 0, 0, 0, "not a record identifier"};
        log("backend: " + what + " failed: " + error.describe());
        return error;
    }
    return call(what, "PUT", "/classes/" + record.className() + "/" + record.objectId(), body,
                "application/json", kCallTimeoutSeconds, cancellation);
}

Result<std::vector<Record>> BackendClient::decodeResults(const std::string& className, const json& answer) {
    const auto results = answer.find("results");
    if (results == answer.end() || !results->is_array()) {
        Error error{Error::Kind::BadAnswer, 0, 200, 0, "the answer has no list of results"};
        log("backend: querying \"" + oneLine(className, 64) + "\" failed: " + error.describe());
        return error;
    }
    // Anybody may write a record: one that cannot be read is left out, and the rest are answered.
    std::vector<Record> records;
    records.reserve(results->size());
    std::size_t skipped = 0;
    std::string why;
    for (const auto& object : *results) {
        try {
            records.push_back(Record::fromJson(className, object));
        } catch (const std::exception& e) {
            // Only the first failure's reason is kept: three bad records give one log line with
            // the count 3 and the first reason.
            if (skipped++ == 0) why = oneLine(e.what());
        }
    }
    if (skipped > 0)
        log("backend: querying \"" + oneLine(className, 64) + "\": " + std::to_string(skipped) +
            " unreadable record(s) left out (" + why + ")");
    return records;
}

Result<File> BackendClient::decodeFile(const json& answer) {
    // Both name and url must be strings for a File to be built.
    if (!answer.contains("name") || !answer["name"].is_string() || !answer.contains("url") ||
        !answer["url"].is_string()) {
        Error error{Error::Kind::BadAnswer, 0, 201, 0, "the answer names no file"};
        log("backend: uploading a file failed: " + error.describe());
        return error;
    }
    return File{answer["name"].get<std::string>(), answer["url"].get<std::string>()};
}

Result<std::vector<Record>> BackendClient::runFind(const Query& query, const Cancellation* cancellation) {
    if (!validClassName(query.className())) {
        Error error{Error::Kind::Refused, 0, 0, 0, "not a class name"};
        log("backend: a query failed: " + error.describe());
        return error;
    }
    // The query's result limit becomes the parse limit, so an answer with more results than asked
    // for is refused as BadAnswer.
    auto answer = call("querying \"" + query.className() + "\"", "GET",
                       "/classes/" + query.className() + "?" + query.parameters(), {}, {},
                       kCallTimeoutSeconds, cancellation, static_cast<std::size_t>(query.maxResults()));
    if (!answer.ok()) return answer.error();
    return decodeResults(query.className(), answer.value());
}

Result<File> BackendClient::runUpload(const std::string& name, const Bytes& data,
                                      const std::string& contentType, const Cancellation* cancellation) {
    const std::string body(data.begin(), data.end());
    // The file name is percent-encoded into the path, an empty content type is sent as
    // application/octet-stream, and the longer file timeout applies.
    auto answer = call("uploading a file", "POST", "/files/" + percentEncode(name, Tilde::Encoded), body,
                       contentType.empty() ? "application/octet-stream" : contentType, kFileTimeoutSeconds,
                       cancellation);
    if (!answer.ok()) return answer.error();
    return decodeFile(answer.value());
}

Result<Record> BackendClient::firstOf(const std::string& className, Result<std::vector<Record>> records) {
    if (!records.ok()) return records.error();
    // An empty list is NotFound, naming the class.
    if (records.value().empty()) return Error{Error::Kind::NotFound, 0, 200, 0, "\"" + className + "\""};
    return std::move(records.value().front());
}

Result<Done> BackendClient::saveSync(Record& record, const Cancellation* cancellation) {
    if (onMainThread()) return refused("saving a record");
    // The snapshot is taken before the request and passed with the answer to applySaved.
    const auto snapshot = record.snapshot();
    auto answer = saveRequest(record, cancellation);
    if (!answer.ok()) return answer.error();
    record.applySaved(snapshot, answer.value());
    return Done{};
}

Result<std::vector<Record>> BackendClient::findSync(const Query& query, const Cancellation* cancellation) {
    if (onMainThread()) return refused("a query");
    return runFind(query, cancellation);
}

Result<Record> BackendClient::firstSync(const Query& query, const Cancellation* cancellation) {
    if (onMainThread()) return refused("a query");
    // The query is narrowed with firstOnly before it runs, and firstOf takes the first record.
    return firstOf(query.className(), runFind(query.firstOnly(), cancellation));
}

Result<File> BackendClient::uploadSync(const std::string& name, const Bytes& data,
                                       const std::string& contentType, const Cancellation* cancellation) {
    if (onMainThread()) return refused("a file upload");
    return runUpload(name, data, contentType, cancellation);
}

Result<json> BackendClient::callSync(const std::string& function, const json& params,
                                     const Cancellation* cancellation) {
    const std::string what = "the function \"" + oneLine(function, 64) + "\"";
    if (onMainThread()) return refused(what);
    // Function names are 1 to 64 ASCII letters or digits, without the underscore that class names
    // allow.
    if (function.empty() || function.size() > 64 ||
        !std::all_of(function.begin(), function.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        })) {
        Error error{Error::Kind::Refused, 0, 0, 0, "not a function name"};
        log("backend: " + what + " failed: " + error.describe());
        return error;
    }
    auto answer = call(what, "POST", "/functions/" + function,
                       params.dump(-1, ' ', false, json::error_handler_t::replace), "application/json",
                       kCallTimeoutSeconds, cancellation);
    if (!answer.ok()) return answer.error();
    // The answer's result value is returned whatever its JSON type; an answer without one is
    // BadAnswer.
    const auto result = answer.value().find("result");
    if (result == answer.value().end()) {
        Error error{Error::Kind::BadAnswer, 0, 200, 0, "the answer has no result"};
        log("backend: " + what + " failed: " + error.describe());
        return error;
    }
    return *result;
}

void BackendClient::enqueue(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once destruction has begun, new work is dropped and its completion is never called.
    if (stopping_) return;
    // workers_.size() - busy_ is the number of idle workers. With two workers both busy, one
    // queued call exceeds the zero idle ones and a third worker starts, up to kWorkers. busy_
    // never exceeds workers_.size(), so the subtraction stays non-negative. Workers live until the
    // destructor.
    queue_.push_back(std::move(work));
    // A new worker only when every existing one is busy with earlier calls.
    if (workers_.size() < kWorkers && queue_.size() > workers_.size() - busy_)
        workers_.emplace_back([this] { workerLoop(); });
    wake_.notify_one();
}

void BackendClient::workerLoop() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The predicate guards against spurious wakeups. stopping_ wins over queued work, so
            // items still queued never run.
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            work = std::move(queue_.front());
            queue_.pop_front();
            // busy_ rises under the same lock as the pop, so enqueue always sees a consistent idle
            // count.
            ++busy_;
        }
        // Work runs outside the lock, so calls can be queued and other workers can run meanwhile.
        work();
        std::lock_guard<std::mutex> lock(mutex_);
        --busy_;
    }
}

void BackendClient::post(std::function<void()> completion) {
    // Each completion holds its own share of alive_, so the flag stays readable after the client
    // is gone and a completion from a destroyed client is skipped.
    loop_->post([alive = alive_, completion = std::move(completion)] {
        if (*alive) completion();
    });
}

void BackendClient::save(std::shared_ptr<Record> record, std::function<void(Result<Done>)> done) {
    // The body is taken now, on the caller's thread; the record itself is touched again only in the
    // completion, on the main thread.
    auto snapshot = record->snapshot();
    // The worker sends only the copy. On failure the original record is left unchanged, and done
    // may be empty.
    auto copy = std::make_shared<Record>(*record);
    enqueue([this, record = std::move(record), copy, snapshot, done = std::move(done)]() mutable {
        // No per-call cancellation here: only the destructor's cancel flag can abort it.
        auto answer = saveRequest(*copy);
        post([record, snapshot, answer = std::move(answer), done = std::move(done)] {
            if (answer.ok()) record->applySaved(snapshot, answer.value());
            if (done) done(answer.ok() ? Result<Done>(Done{}) : Result<Done>(answer.error()));
        });
    });
}

void BackendClient::find(const Query& query, std::function<void(Result<std::vector<Record>>)> done) {
    enqueue([this, query, done = std::move(done)]() mutable {
        // runFind runs on the worker thread while the completion is built; only the finished
        // result moves to the loop thread.
        post([result = runFind(query), done = std::move(done)]() mutable { done(std::move(result)); });
    });
}

void BackendClient::first(const Query& query, std::function<void(Result<Record>)> done) {
    enqueue([this, query, done = std::move(done)]() mutable {
        post([result = firstOf(query.className(), runFind(query.firstOnly())),
              done = std::move(done)]() mutable { done(std::move(result)); });
    });
}

void BackendClient::upload(const std::string& name, Bytes data, const std::string& contentType,
                           std::function<void(Result<File>)> done) {
    enqueue([this, name, data = std::move(data), contentType, done = std::move(done)]() mutable {
        post([result = runUpload(name, data, contentType), done = std::move(done)]() mutable {
            if (done) done(std::move(result));
        });
    });
}

void BackendClient::trackEvent(const std::string& name) {
    // Fire and forget: the answer is dropped, and a failure leaves only call()'s log line.
    enqueue([this, name] {
        call("sending the event \"" + oneLine(name, 64) + "\"", "POST",
             "/events/" + percentEncode(name, Tilde::Encoded), "{}", "application/json", kCallTimeoutSeconds);
    });
}

}  // namespace lv::backend
