#pragma once
// One running instance per user: the first launch listens on a local socket in the user's runtime
// folder ($XDG_RUNTIME_DIR); a later launch hands its messages (the links it was started with) to it
// and exits.
//
// The wire form: each message is UTF-8 text ended by a newline; an empty line ends the handover and
// the running instance answers "ok" and a newline. A message over kMaxMessage bytes, or a
// connection that has not ended its handover within kHandOverDeadline (a launch writes everything
// at once; a peer trickling bytes must not hold a connection slot), is dropped with one log line. Only the
// user's own processes may connect (the socket is made for the user alone).
//
// Threads: main thread only (the listening side lives in the Qt event loop).

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QLocalSocket;

namespace lv {

class InstanceChannel : public QObject {
public:
    static constexpr qint64 kMaxMessage = 16 * 1024;
    static constexpr int kMaxConnections = 8;
    static constexpr std::chrono::milliseconds kHandOverDeadline{5000};

    using Log = std::function<void(const std::string&)>;
    using OnMessage = std::function<void(const std::string&)>;

    explicit InstanceChannel(Log log);
    ~InstanceChannel() override;

    // The socket's path: "lunavel.socket" in the runtime folder.
    static QString defaultPath();

    // Becomes the running instance at path unless one already answers there. When one answers,
    // messages are handed to it and Handed is returned (the caller exits); otherwise this object
    // listens (Listening), or, when the socket cannot be made, logs why and returns Alone (the
    // program runs without taking links from later launches). An instance that takes the connection
    // but does not answer is still running: its socket is left to it and Alone is returned, with a
    // log line. Blocks for at most a few seconds.
    enum class Outcome { Listening, Handed, Alone };
    Outcome start(const QString& path, const QStringList& messages);

    // Each received message, in order, on the main thread.
    void setOnMessage(OnMessage onMessage) { onMessage_ = std::move(onMessage); }

    QString path() const { return path_; }

private:
    enum class HandOver { Handed, NoInstance, NoAnswer };
    HandOver handOver(const QString& path, const QStringList& messages);
    void accept();
    void read(QLocalSocket* socket);

    Log log_;
    OnMessage onMessage_;
    QString path_;
    QLocalServer* server_ = nullptr;
    int connections_ = 0;
};

}  // namespace lv
