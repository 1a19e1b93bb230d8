#pragma once
// One running instance per user: the first launch takes a lock file beside a local socket in the
// user's runtime folder ($XDG_RUNTIME_DIR), holds it for as long as it runs and listens on the
// socket; a later launch hands its messages (the links it was started with) to it and exits. A later
// launch never runs on its own while the lock is held: when the running instance does not take its
// links (busy, or still starting), it tries again for up to kPatience and then gives up
// (Outcome::Refused), and the caller exits with an error.
//
// The wire form: each message is UTF-8 text ended by a newline; an empty line ends the handover and
// the running instance answers "ok" and a newline. A message over kMaxMessage bytes, or a
// connection that has not ended its handover within kHandOverDeadline (a launch writes everything
// at once; a peer trickling bytes must not hold a connection slot), is dropped with one log line.
// One handover carries at most kMaxLinks messages; more, and repeats of a message still waiting, are
// dropped. Messages are delivered one per pass of the event loop, so that a flood of them never
// holds the main thread for longer than one message's work at a time. Only the user's own processes
// may connect (the socket is made for the user alone).
//
// Threads: main thread only (the listening side lives in the Qt event loop).

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QLockFile;
class QLocalSocket;

namespace lv {

class InstanceChannel : public QObject {
public:
    static constexpr qint64 kMaxMessage = 16 * 1024;
    static constexpr int kMaxConnections = 8;
    static constexpr std::chrono::milliseconds kHandOverDeadline{5000};
    static constexpr int kMaxLinks = 16;
    // Messages received and not yet delivered, at most.
    static constexpr std::size_t kMaxPending = kMaxLinks * kMaxConnections;
    // How long a later launch keeps trying to hand over before it gives up.
    static constexpr std::chrono::milliseconds kPatience{12000};

    using Log = std::function<void(const std::string&)>;
    using OnMessage = std::function<void(const std::string&)>;
    using OnLaunch = std::function<void()>;

    explicit InstanceChannel(Log log, std::chrono::milliseconds patience = kPatience);
    ~InstanceChannel() override;

    // The socket's path: "lunavel.socket" in the runtime folder.
    static QString defaultPath();

    // The links of a launch's arguments as they are handed over (and taken by the first launch):
    // without arguments that cannot be a message (empty, a line break, over kMaxMessage bytes) and
    // repeats, at most kMaxLinks. What is left out is logged.
    static QStringList linksOf(const QStringList& arguments, const Log& log);

    // Becomes the running instance at path unless one runs there. When one takes them, messages are
    // handed to it and Handed is returned (the caller exits). While an instance holds the lock but
    // does not take them, or a socket there takes the connection but does not answer, this tries
    // again until the patience runs out and returns Refused, with a log line (the caller exits with
    // an error; its socket is left to it). Otherwise this object holds the lock and listens
    // (Listening), or, when the socket cannot be made, logs why and returns Alone (the program runs
    // without taking links from later launches). Blocks for at most the patience and a few seconds.
    enum class Outcome { Listening, Handed, Alone, Refused };
    Outcome start(const QString& path, const QStringList& messages);

    // Each received message, in order, on the main thread.
    void setOnMessage(OnMessage onMessage) { onMessage_ = std::move(onMessage); }
    // Each later launch that handed over no link (started again from a menu, say), on the main
    // thread: the running instance shows itself, so that the launch is not lost.
    void setOnLaunch(OnLaunch onLaunch) { onLaunch_ = std::move(onLaunch); }

    QString path() const { return path_; }

private:
    enum class HandOver { Handed, NoInstance, NoAnswer };
    HandOver handOver(const QString& path, const QStringList& messages);
    Outcome listen(const QString& path);
    void accept();
    void read(QLocalSocket* socket);
    void take(QLocalSocket* socket, const QByteArray& line);
    void deliverNext();

    Log log_;
    std::chrono::milliseconds patience_;
    OnMessage onMessage_;
    OnLaunch onLaunch_;
    QString path_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    int connections_ = 0;
    std::deque<std::string> pending_;  // received, not yet delivered
    bool delivering_ = false;          // a delivery is posted
};

}  // namespace lv
