#include "platform/links/InstanceChannel.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <thread>

namespace lv {

namespace {

constexpr int kHandOverWaitMs = 3000;
constexpr std::chrono::milliseconds kRetryInterval{300};
const char* const kBuffer = "lv_buffer";
const char* const kCount = "lv_count";

}  // namespace

InstanceChannel::InstanceChannel(Log log, std::chrono::milliseconds patience)
    : log_(std::move(log)), patience_(patience) {
    if (!log_) log_ = [](const std::string&) {};
}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::defaultPath() {
    // The runtime folder is $XDG_RUNTIME_DIR; Qt falls back to a private folder of its own when the
    // variable is missing or the folder is not the user's.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/lunavel.socket";
}

QStringList InstanceChannel::linksOf(const QStringList& arguments, const Log& log) {
    QStringList links;
    int unfit = 0, repeats = 0, over = 0;
    for (const QString& argument : arguments) {
        const QByteArray bytes = argument.toUtf8();
        // A message is one line; one that holds a line break or is too large cannot be a link.
        if (bytes.contains('\n') || bytes.size() > kMaxMessage || bytes.isEmpty()) {
            ++unfit;
        } else if (links.contains(argument)) {
            ++repeats;
        } else if (links.size() >= kMaxLinks) {
            ++over;
        } else {
            links.push_back(argument);
        }
    }
    if (log && unfit > 0)
        log("Instance: " + std::to_string(unfit) + " argument(s) that cannot be a link left out");
    if (log && repeats > 0) log("Instance: " + std::to_string(repeats) + " repeated link(s) left out");
    if (log && over > 0)
        log("Instance: " + std::to_string(over) + " link(s) over the " + std::to_string(kMaxLinks) +
            " a launch takes left out");
    return links;
}

InstanceChannel::Outcome InstanceChannel::start(const QString& path, const QStringList& messages) {
    // The lock says an instance runs: the first launch takes it and holds it until it ends (a lock
    // left by a process that ended is taken over). Two launches at once cannot both take it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    lock_ = std::make_unique<QLockFile>(path + ".lock");
    lock_->setStaleLockTime(0);
    const QStringList links = linksOf(messages, log_);
    const auto deadline = std::chrono::steady_clock::now() + patience_;
    bool locked = false;
    for (;;) {
        if (!locked) locked = lock_->tryLock(0);
        // A lock that cannot be made at all (a read-only folder) cannot say whether an instance runs.
        const bool lockUsable = locked || lock_->error() == QLockFile::LockFailedError;
        const HandOver handed = handOver(path, links);
        if (handed == HandOver::Handed) {
            lock_.reset();
            return Outcome::Handed;
        }
        if (handed == HandOver::NoInstance && (locked || !lockUsable)) {
            if (!lockUsable) log_("Instance: the socket's lock cannot be made; starting anyway");
            return listen(path);
        }
        // An instance runs (it holds the lock, or its socket takes the connection) but did not take
        // the links: it may be starting up, or busy. Another try, or give up.
        if (std::chrono::steady_clock::now() >= deadline) {
            log_("Instance: Lunavel is already running but did not take the links within " +
                 std::to_string(patience_.count() / 1000) + " s");
            lock_.reset();
            return Outcome::Refused;
        }
        std::this_thread::sleep_for(kRetryInterval);
    }
}

InstanceChannel::Outcome InstanceChannel::listen(const QString& path) {
    QLocalServer::removeServer(path);  // a socket left by an instance that ended without cleaning up
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        log_("Instance: cannot listen on " + path.toStdString() + ": " +
             server_->errorString().toStdString());
        delete server_;
        server_ = nullptr;
        return Outcome::Alone;
    }
    path_ = path;
    connect(server_, &QLocalServer::newConnection, this, [this] { accept(); });
    return Outcome::Listening;
}

InstanceChannel::HandOver InstanceChannel::handOver(const QString& path, const QStringList& messages) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kHandOverWaitMs)) {
        // Nobody listens (no socket, or one left by an instance that ended) unless the connection
        // merely took too long.
        return socket.error() == QLocalSocket::SocketTimeoutError ? HandOver::NoAnswer : HandOver::NoInstance;
    }
    QByteArray out;
    for (const QString& message : messages) out += message.toUtf8() + '\n';
    out += '\n';
    socket.write(out);
    if (!socket.waitForBytesWritten(kHandOverWaitMs)) return HandOver::NoAnswer;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kHandOverWaitMs)) return HandOver::NoAnswer;
    }
    return socket.readLine().trimmed() == "ok" ? HandOver::Handed : HandOver::NoAnswer;
}

void InstanceChannel::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (connections_ >= kMaxConnections) {
            log_("Instance: too many handovers at once; one was refused");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++connections_;
        // One deadline for the whole handover, not restarted by each read.
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        deadline->start(kHandOverDeadline);
        connect(deadline, &QTimer::timeout, socket, [this, socket] {
            log_("Instance: a handover did not end in time and was dropped");
            socket->abort();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            --connections_;
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0) read(socket);
    }
}

void InstanceChannel::read(QLocalSocket* socket) {
    QByteArray buffer = socket->property(kBuffer).toByteArray() + socket->readAll();
    qsizetype start = 0;
    for (qsizetype end; (end = buffer.indexOf('\n', start)) >= 0; start = end + 1) {
        const QByteArray line = buffer.mid(start, end - start);
        if (line.isEmpty()) {
            if (socket->property(kCount).toInt() == 0)
                QTimer::singleShot(0, this, [this] {
                    if (onLaunch_) onLaunch_();
                });
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            return;
        }
        if (line.size() > kMaxMessage) {
            log_("Instance: a handed-over message was too large and was dropped");
            socket->abort();
            return;
        }
        take(socket, line);
    }
    buffer.remove(0, start);
    if (buffer.size() > kMaxMessage) {
        log_("Instance: a handed-over message was too large and was dropped");
        socket->abort();
        return;
    }
    socket->setProperty(kBuffer, buffer);
}

void InstanceChannel::take(QLocalSocket* socket, const QByteArray& line) {
    const int count = socket->property(kCount).toInt() + 1;
    socket->setProperty(kCount, count);
    if (count > kMaxLinks) {
        if (count == kMaxLinks + 1)
            log_("Instance: a handover of more than " + std::to_string(kMaxLinks) +
                 " links; the rest dropped");
        return;
    }
    std::string message = line.toStdString();
    if (std::find(pending_.begin(), pending_.end(), message) != pending_.end()) return;  // a repeat
    if (pending_.size() >= kMaxPending) {
        log_("Instance: too many links waiting; one was dropped");
        return;
    }
    pending_.push_back(std::move(message));
    if (!delivering_) {
        delivering_ = true;
        QTimer::singleShot(0, this, [this] { deliverNext(); });
    }
}

void InstanceChannel::deliverNext() {
    // One message per pass of the event loop: painting and input come between them.
    delivering_ = false;
    if (pending_.empty()) return;
    const std::string message = std::move(pending_.front());
    pending_.pop_front();
    if (!pending_.empty()) {
        delivering_ = true;
        QTimer::singleShot(0, this, [this] { deliverNext(); });
    }
    if (onMessage_) onMessage_(message);
}

}  // namespace lv
