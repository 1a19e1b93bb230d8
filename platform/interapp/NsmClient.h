#pragma once
// A client of a session manager that speaks the NSM protocol (OSC over UDP, at the address in the
// NSM_URL environment variable). It announces the program, waits (bounded) for the open message
// before the program registers with JACK, names the JACK client after the client id it is given, keeps
// the inter-app state dictionary in a property-list file under the path it is given, restores it
// through the state delegate, and saves it when asked. Only the session manager's own address is
// listened to.
//
// At start-up, under a session manager (sessionManagerUrl() not empty): make the client, waitForOpen(),
// then open audio with AudioController::Options::jackClientName = clientId() and
// connectPhysicalOutputs off (the session restores connections); without one, start as usual.
//
// Threads: main thread, except that messages arrive on the socket's thread; everything that touches
// the delegate or the log is posted to the main thread (RunLoop::main()).

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/audio/AudioRender.h"
#include "platform/defaults/DefaultsValue.h"
#include "platform/interapp/InterAppController.h"
#include "platform/interapp/OscSocket.h"
#include "platform/runloop/AliveToken.h"

namespace lv {

class NsmClient {
public:
    struct Options {
        std::string url;  // the session manager; default: $NSM_URL
        std::string applicationName = "Lunavel";
        std::string executable = "lunavel";
    };

    // $NSM_URL, or empty when no session manager started us.
    static std::string sessionManagerUrl();

    // Announces at once. ok() is false when there is no session manager address or it is unusable.
    explicit NsmClient(Options options);
    ~NsmClient();
    NsmClient(const NsmClient&) = delete;
    NsmClient& operator=(const NsmClient&) = delete;

    bool ok() const { return socket_ && socket_->ok() && haveServer_; }
    // Blocks until the session manager has sent its open message, at most timeout. Start-up only.
    bool waitForOpen(std::chrono::milliseconds timeout);

    bool isOpen() const;
    std::string clientId() const;     // names the JACK client
    std::string displayName() const;  // the session manager's name for us
    std::string statePath() const;    // the file the state is kept in
    std::string managerName() const;  // from the announce reply

    // The delegate gets the state restored from the session (now, if it was read already) and is
    // asked for the state on every save. Null detaches it.
    void setStateDelegate(InterAppStateDelegate* delegate);

private:
    void onMessage(const std::string& path, lo_message message, const OscPeer& from);
    // Any thread (replies go out on the socket's thread, saves' answers on the main thread).
    void sendToServer(const char* path, lo_message message);
    void reply(const std::string& path, const std::string& text);
    void error(const std::string& path, int code, const std::string& text);
    void save();
    void deliverRestoredState();
    void logLater(std::string line);
    void log(const std::string& line);

    Options options_;
    OscPeer server_;
    bool haveServer_ = false;
    // Set and cleared under mutex_: the socket's thread replies through it.
    std::unique_ptr<OscSocket> socket_;

    mutable std::mutex mutex_;  // guards the fields below, written on the socket's thread
    std::condition_variable opened_;
    bool open_ = false;
    std::string clientId_, displayName_, statePath_, managerName_;
    std::optional<DefaultsDictionary> restored_;  // read at open, not yet handed to the delegate

    InterAppStateDelegate* delegate_ = nullptr;  // main thread
    AliveToken alive_;
};

}  // namespace lv
