/*
 * Runs the session-manager side of the NSM protocol over an OscSocket. The constructor resolves
 * the manager's address, binds a socket and sends the announce; from then on onMessage runs on the
 * socket's thread and accepts messages only from that address. It records the announce reply and
 * the open message's path, name and client id under mutex_, and wakes waitForOpen. Work that
 * touches the delegate or the log is posted to the main thread, where deliverRestoredState hands
 * over the dictionary read at open and save() writes the delegate's state back to the same file.
 * Replies to open and save go through sendToServer, which copes with the socket being gone.
 */
#include "platform/interapp/NsmClient.h"

#include "platform/log/Log.h"
#include "platform/log/LogLimit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/defaults/UserDefaults.h"
#include "platform/runloop/RunLoop.h"

namespace lv {
namespace {

// Error codes carried as the integer argument of the "/error" messages sent to the session
// manager.
constexpr int kErrGeneral = -1;
constexpr int kErrSaveFailed = -7;

// Returns an empty string when argument i is missing or is not a string, so callers can compare or
// concatenate without checking the type first.
std::string stringArg(lo_message m, int i) {
    if (i >= lo_message_get_argc(m) || lo_message_get_types(m)[i] != 's') return {};
    return &lo_message_get_argv(m)[i]->s;
}

}  // namespace

std::string NsmClient::sessionManagerUrl() {
    const char* url = std::getenv("NSM_URL");
    return url ? url : "";
}

NsmClient::NsmClient(Options options) : options_(std::move(options)) {
    if (options_.url.empty()) options_.url = sessionManagerUrl();
    // A URL that cannot be resolved counts like a missing one: haveServer_ stays false and no
    // socket is made, so ok() is false.
    if (options_.url.empty() || !OscSocket::resolve(options_.url, server_)) {
        log("no usable session manager address (\"" + options_.url + "\")");
        return;
    }
    haveServer_ = true;
    // Listen where the session manager can reach us: only on loopback when it is local.
    const bool v6 = server_.address.ss_family == AF_INET6;
    // A loopback manager gets an answer only on the loopback address of its family; a remote one
    // makes us bind the wildcard address, with port 0 picking any free port.
    const std::string bindTo = server_.isLoopback() ? (v6 ? "::1" : "127.0.0.1") : (v6 ? "::" : "0.0.0.0");
    auto socket = std::make_unique<OscSocket>(
        bindTo, 0,
        [this](const std::string& path, lo_message m, const OscPeer& from) { onMessage(path, m, from); });
    {
        // The socket's thread runs from here on and replies through it.
        std::lock_guard lock(mutex_);
        socket_ = std::move(socket);
    }
    if (!socket_->ok()) {
        log("cannot listen for the session manager (" + socket_->error() + ")");
        return;
    }
    // The announce arguments, in order: application name, capability string, executable name, API
    // major and minor version (1 and 2), and our process id.
    lo_message m = lo_message_new();
    lo_message_add_string(m, options_.applicationName.c_str());
    lo_message_add_string(m, "");  // capabilities: none beyond open and save
    lo_message_add_string(m, options_.executable.c_str());
    lo_message_add_int32(m, 1);
    lo_message_add_int32(m, 2);
    lo_message_add_int32(m, static_cast<int32_t>(getpid()));
    if (!socket_->send(server_, "/nsm/server/announce", m)) {
        log("could not announce to the session manager at " + options_.url);
    }
    lo_message_free(m);
}

// socket_ is moved out under the lock, so sendToServer sees null from here on, and destroyed after
// the lock is released, so the socket's thread can take mutex_ to finish the message in hand
// before the join.
NsmClient::~NsmClient() {
    std::unique_ptr<OscSocket> socket;
    {
        std::lock_guard lock(mutex_);
        socket = std::move(socket_);
    }
    socket.reset();  // joins the socket's thread: nothing calls onMessage after this
}

bool NsmClient::waitForOpen(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate returns at once when open arrived before this call, and it skips spurious
    // wake-ups.
    if (!opened_.wait_for(lock, timeout, [this] { return open_; })) {
        // The mutex is released before logging so the socket's thread is not held up.
        lock.unlock();
        log("the session manager sent no open message within " + std::to_string(timeout.count()) + " ms");
        return false;
    }
    return true;
}

bool NsmClient::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}
std::string NsmClient::clientId() const {
    std::lock_guard lock(mutex_);
    return clientId_;
}
std::string NsmClient::displayName() const {
    std::lock_guard lock(mutex_);
    return displayName_;
}
std::string NsmClient::statePath() const {
    std::lock_guard lock(mutex_);
    return statePath_;
}
std::string NsmClient::managerName() const {
    std::lock_guard lock(mutex_);
    return managerName_;
}

void NsmClient::setStateDelegate(InterAppStateDelegate* delegate) {
    delegate_ = delegate;
    // A dictionary that came with an open before any delegate was set is delivered here at once;
    // with a null delegate it stays kept for the next one.
    deliverRestoredState();
}

void NsmClient::deliverRestoredState() {
    if (!delegate_) return;
    std::optional<DefaultsDictionary> state;
    {
        std::lock_guard lock(mutex_);
        // Swapping empties restored_, so each restored dictionary reaches a delegate at most once,
        // and the delegate runs without the lock held.
        state.swap(restored_);
    }
    if (state) delegate_->loadInterAppState(*state, nullptr);
}

void NsmClient::log(const std::string& line) {
    logInfo("session", line);
}

void NsmClient::logLater(std::string line) {
    // Called on the socket's thread; the log line is written on the main thread, and the guard
    // drops it if the client is already destroyed.
    RunLoop::main().post(alive_.guard([this, line = std::move(line)] { log(line); }));
}

void NsmClient::sendToServer(const char* path, lo_message m) {
    OscSocket* socket = nullptr;
    {
        std::lock_guard lock(mutex_);
        socket = socket_.get();
    }
    // None only while the client is being destroyed; the socket lives until its thread has ended.
    if (socket) socket->send(server_, path, m);
}

void NsmClient::reply(const std::string& path, const std::string& text) {
    lo_message m = lo_message_new();
    lo_message_add_string(m, path.c_str());
    lo_message_add_string(m, text.c_str());
    sendToServer("/reply", m);
    lo_message_free(m);
}

void NsmClient::error(const std::string& path, int code, const std::string& text) {
    lo_message m = lo_message_new();
    lo_message_add_string(m, path.c_str());
    lo_message_add_int32(m, code);
    lo_message_add_string(m, text.c_str());
    sendToServer("/error", m);
    lo_message_free(m);
}

void NsmClient::onMessage(const std::string& path, lo_message m, const OscPeer& from) {
    // Socket thread.
    if (!(from == server_)) {
        logLimited(LogLevel::Info, "session", "ignored messages from others", from.text(),
                   "ignored a message from " + from.text() + ", which is not the session manager");
        return;
    }
    if (!m) {
        logLimited(LogLevel::Info, "session", "ignored messages that are not OSC", from.text(),
                   "ignored a message that is not OSC");
        return;
    }
    const std::string types = lo_message_get_types(m);
    // In the announce reply, argument 2 is the manager's name; stringArg yields an empty name when
    // it is absent.
    if (path == "/reply" && types.size() >= 2 && stringArg(m, 0) == "/nsm/server/announce") {
        std::lock_guard lock(mutex_);
        managerName_ = stringArg(m, 2);
        return;
    }
    if (path == "/error" && types.size() >= 3) {
        logLater("the session manager refused " + outsideText(stringArg(m, 0)) + ": " +
                 outsideText(stringArg(m, 2)));
        return;
    }
    // The open message's three strings are the base path for our files, our display name and our
    // client id; the state lives in "<base>.plist".
    if (path == "/nsm/client/open" && types == "sss") {
        const std::string base = stringArg(m, 0);
        const std::string file = base + ".plist";
        std::optional<DefaultsDictionary> state;
        struct stat st {};
        // A missing file means a new session: statePath_ is still set so the first save creates
        // it, but nothing is restored.
        if (stat(file.c_str(), &st) == 0) {
            UserDefaults store(file);
            state = store.dictionaryRepresentation();
        }
        {
            std::lock_guard lock(mutex_);
            statePath_ = file;
            displayName_ = stringArg(m, 1);
            clientId_ = stringArg(m, 2);
            restored_ = std::move(state);
            open_ = true;
        }
        // Notified after the lock is released, so the waiting thread can take it at once.
        opened_.notify_all();
        reply("/nsm/client/open", "ready");
        // The restored state can only reach the delegate on the main thread; if no delegate is set
        // yet, setStateDelegate delivers it later.
        RunLoop::main().post(alive_.guard([this] { deliverRestoredState(); }));
        return;
    }
    if (path == "/nsm/client/save" && types.empty()) {
        // Saving asks the delegate for its state, so it runs on the main thread; the guard drops
        // it once the client is gone.
        RunLoop::main().post(alive_.guard([this] { save(); }));
        return;
    }
    if (path == "/nsm/client/session_is_loaded") return;
    logLimited(LogLevel::Info, "session", "ignored OSC messages", from.text(),
               "ignored the OSC message " + outsideText(path) + " ," + outsideText(types, 16));
}

void NsmClient::save() {
    // Main thread.
    const std::string file = statePath();
    // Before any open message there is no file to write, so the manager gets an error instead of
    // "saved".
    if (file.empty()) {
        error("/nsm/client/save", kErrGeneral, "no session is open");
        return;
    }
    UserDefaults store(file);
    const DefaultsDictionary state =
        delegate_ ? delegate_->interAppStateForCurrentState() : DefaultsDictionary{};
    // Keys the delegate no longer reports are removed so that the file holds exactly its current
    // state; with no delegate every key is removed.
    std::vector<std::string> stale;
    for (const auto& [key, value] : store.dictionaryRepresentation()) {
        if (!state.contains(key)) stale.push_back(key);
    }
    for (const auto& key : stale) store.removeObject(key);
    for (const auto& [key, value] : state) store.setObject(key, value);
    // "saved" only once the file is written: the session manager may copy or close the session next.
    if (!store.synchronize() || !store.flush()) {
        error("/nsm/client/save", kErrSaveFailed, "could not write " + file);
        return;
    }
    reply("/nsm/client/save", "saved");
}

}  // namespace lv
