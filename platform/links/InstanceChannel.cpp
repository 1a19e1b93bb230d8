#include "platform/links/InstanceChannel.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

namespace lv {

namespace {

constexpr int kHandOverWaitMs = 3000;
const char* const kBuffer = "lv_buffer";

}  // namespace

InstanceChannel::InstanceChannel(Log log) : log_(std::move(log)) {
    if (!log_) log_ = [](const std::string&) {};
}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::defaultPath() {
    // The runtime folder is $XDG_RUNTIME_DIR; Qt falls back to a private folder of its own when the
    // variable is missing or the folder is not the user's.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/lunavel.socket";
}

InstanceChannel::Outcome InstanceChannel::start(const QString& path, const QStringList& messages) {
    // Two launches at once must not both decide they are the first: the check and the listen happen
    // under a lock file beside the socket.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QLockFile lock(path + ".lock");
    lock.setStaleLockTime(0);
    if (!lock.tryLock(kHandOverWaitMs)) log_("Instance: the socket's lock is held; checking anyway");
    switch (handOver(path, messages)) {
        case HandOver::Handed:
            return Outcome::Handed;
        case HandOver::NoAnswer:
            log_("Instance: the running instance did not take the links; running on its own");
            return Outcome::Alone;
        case HandOver::NoInstance:
            break;
    }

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
    for (const QString& message : messages) {
        const QByteArray bytes = message.toUtf8();
        // A message is one line; one that holds a line break or is too large cannot be a link.
        if (bytes.contains('\n') || bytes.size() > kMaxMessage || bytes.isEmpty()) {
            log_("Instance: an argument that cannot be a link was not handed over");
            continue;
        }
        out += bytes + '\n';
    }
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
        if (onMessage_) onMessage_(line.toStdString());
    }
    buffer.remove(0, start);
    if (buffer.size() > kMaxMessage) {
        log_("Instance: a handed-over message was too large and was dropped");
        socket->abort();
        return;
    }
    socket->setProperty(kBuffer, buffer);
}

}  // namespace lv
