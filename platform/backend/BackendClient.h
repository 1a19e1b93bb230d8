#pragma once
// The REST client of the online backend (a Parse-compatible server): saving records, queries, file
// uploads and analytics events, over libcurl.
//
// Two ways to call:
// - asynchronous calls (any thread) run on the client's worker threads; their completion runs on the
//   main thread through the main RunLoop, exactly once, with a result or an error;
// - synchronous calls block their caller until the server answers; they are meant for worker
//   threads and are refused with Error::Kind::Refused on the main thread (the thread that made the
//   client).
//
// Every failure is an Error that says what happened: no answer (curl's code), an HTTP status, the
// server's error code and message, or an answer that is not the expected JSON. A failed query is
// never an empty list. Each failure also writes one log line.
//
// Safety: only http and https, no redirects, TLS verification on, connect time-out 10 s, whole call
// 30 s (file uploads 60 s), answers larger than kMaxAnswerBytes are cut off as an error. What an
// answer may make the client build is bounded too: JSON nested deeper than kMaxDepth, a query
// answer with more results than the query asked for, or an answer with more values (anywhere in it)
// than an answer of its size could hold, is refused as Error::Kind::BadAnswer while it is read,
// before it is built; reading takes time in proportion to the answer's bytes, whatever its shape. A result
// that is not a readable record is skipped (one log line for the answer); a malformed field of a record is
// left out of it (see Record::fromJson). The client never holds a master key.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/backend/BackendConfig.h"
#include "platform/backend/Query.h"
#include "platform/backend/Record.h"

namespace lv {
class RunLoop;
}

namespace lv::backend {

struct Error {
    enum class Kind {
        Transport,  // no answer: curlCode says why (refused, time-out, too large, ...)
        Http,       // an HTTP error status without the server's error object
        Server,     // the server's own error: serverCode and message (with the HTTP status)
        BadAnswer,  // an answer that is not the JSON expected (HTML, truncated, wrong shape)
        NotFound,   // a first-result query that found no record
        Refused,    // a synchronous call on the main thread, or a call the client cannot make
        Cancelled,  // the caller's Cancellation ended it (its owner is going away)
    };
    Kind kind = Kind::Transport;
    int curlCode = 0;
    long httpStatus = 0;
    int serverCode = 0;  // e.g. 119 (operation forbidden), 101 (object not found)
    std::string message;

    // One line for the log: "backend: <what> failed: <why>".
    std::string describe() const;
};

// A value or an error.
template <class T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}
    bool ok() const { return state_.index() == 0; }
    const T& value() const { return std::get<0>(state_); }
    T& value() { return std::get<0>(state_); }
    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

struct Done {};  // the value of a call that answers nothing but success

// Lets the owner of synchronous calls end them early, so that it can go away (at quit) without
// waiting for the time-outs of a server that does not answer: after cancel(), its calls in flight
// stop within about a second and later ones do not start; each ends with Error::Kind::Cancelled.
// Any thread.
class Cancellation {
public:
    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};

class BackendClient {
public:
    // Answers larger than this are an error (a query of 500 layouts answers about 5 MB).
    static constexpr std::size_t kMaxAnswerBytes = 32u << 20;
    static constexpr long kConnectTimeoutSeconds = 10;
    static constexpr long kCallTimeoutSeconds = 30;
    static constexpr long kFileTimeoutSeconds = 60;
    // Levels of arrays and objects an answer may nest (a record needs three or four).
    static constexpr int kMaxDepth = 64;

    // Made on the main thread; completions go to loop (the main run loop when none is given).
    explicit BackendClient(BackendConfig config);
    BackendClient(BackendConfig config, RunLoop& loop);
    // Cancels calls still running (their completions do not run) and joins the workers.
    ~BackendClient();
    BackendClient(const BackendClient&) = delete;
    BackendClient& operator=(const BackendClient&) = delete;

    const BackendConfig& config() const { return config_; }
    // --- asynchronous: any thread; completions on the main thread ---
    // Saves record: a create (POST of its changed fields) when it is new, else an update (PUT of the
    // changed fields only). The record is shared with the caller: on success the completion finds
    // its identifier and dates set and its changes cleared; it is touched only on the main thread.
    void save(std::shared_ptr<Record> record, std::function<void(Result<Done>)> done = {});
    void find(const Query& query, std::function<void(Result<std::vector<Record>>)> done);
    // The first record of query (limited to one); Error::Kind::NotFound when there is none.
    void first(const Query& query, std::function<void(Result<Record>)> done);
    // Stores bytes as a file; the server chooses the final name, which the answer carries.
    void upload(const std::string& name, Bytes data, const std::string& contentType,
                std::function<void(Result<File>)> done = {});
    // Fire and forget: failures are logged only.
    void trackEvent(const std::string& name);

    // --- synchronous: worker threads only ---
    // cancellation (when given) must outlive the call; cancelling it ends the call.
    Result<Done> saveSync(Record& record, const Cancellation* cancellation = nullptr);
    Result<std::vector<Record>> findSync(const Query& query, const Cancellation* cancellation = nullptr);
    Result<Record> firstSync(const Query& query, const Cancellation* cancellation = nullptr);
    Result<File> uploadSync(const std::string& name, const Bytes& data, const std::string& contentType,
                            const Cancellation* cancellation = nullptr);
    // Runs the server's function of that name (letters and digits) with params (a JSON object) and
    // gives what it answered as its "result".
    Result<nlohmann::json> callSync(const std::string& function, const nlohmann::json& params,
                                    const Cancellation* cancellation = nullptr);

private:
    struct Http;
    struct Answer;
    Answer perform(const std::string& method, const std::string& path, const std::string& body,
                   const std::string& contentType, long timeoutSeconds, const Cancellation* cancellation);
    // maxResults: the most entries the answer's "results" list may hold (query answers).
    Result<nlohmann::json> call(const std::string& what, const std::string& method, const std::string& path,
                                const std::string& body, const std::string& contentType, long timeoutSeconds,
                                const Cancellation* cancellation = nullptr,
                                std::optional<std::size_t> maxResults = std::nullopt);
    Result<nlohmann::json> saveRequest(const Record& record, const Cancellation* cancellation = nullptr);
    // The calls themselves, on whatever thread runs them.
    Result<std::vector<Record>> runFind(const Query& query, const Cancellation* cancellation = nullptr);
    Result<File> runUpload(const std::string& name, const Bytes& data, const std::string& contentType,
                           const Cancellation* cancellation = nullptr);
    static Result<Record> firstOf(const std::string& className, Result<std::vector<Record>> records);
    Result<std::vector<Record>> decodeResults(const std::string& className, const nlohmann::json& answer);
    Result<File> decodeFile(const nlohmann::json& answer);
    bool onMainThread() const;
    Error refused(const std::string& what) const;
    void log(const std::string& line) const;
    // Runs work on a worker, then its result's completion on the main thread.
    void enqueue(std::function<void()> work);
    void post(std::function<void()> completion);
    void workerLoop();

    BackendConfig config_;
    RunLoop* loop_;
    std::thread::id mainThread_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> workers_;
    std::size_t busy_ = 0;  // workers running a call
    bool stopping_ = false;
    // Shared with posted completions, so that those that arrive after the client is gone do nothing.
    std::shared_ptr<bool> alive_;
    std::atomic<bool> cancel_{false};
    static constexpr std::size_t kWorkers = 4;
};

}  // namespace lv::backend
