#pragma once
// The desktop's screen-saver service as tests stand it in: a private session bus (dbus-daemon) and
// the org.freedesktop.ScreenSaver object on it, answering on a thread of its own.

#include <stdlib.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QThread>
#include <mutex>
#include <string>
#include <vector>

namespace lv::test {

// The desktop's side: hands out cookies and records every call as "Inhibit Lunavel" or "UnInhibit 7".
class Desktop : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        std::lock_guard lock(mutex);
        if (message.member() == "Inhibit") {
            calls.push_back("Inhibit " + message.arguments().value(0).toString().toStdString());
            connection.send(message.createReply(QVariant::fromValue(static_cast<uint>(++lastCookie))));
        } else if (message.member() == "UnInhibit") {
            calls.push_back("UnInhibit " + std::to_string(message.arguments().value(0).toUInt()));
            connection.send(message.createReply());
        } else {
            return false;
        }
        return true;
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    std::mutex mutex;
    std::vector<std::string> calls;
    unsigned lastCookie = 6;
};

// A session bus of this process's own; DBUS_SESSION_BUS_ADDRESS names it from construction on.
// Make it before the first use of the session bus. address() is empty when dbus-daemon did not start.
class PrivateSessionBus {
public:
    PrivateSessionBus() {
        daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000)) return;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8().constData(), 1);
    }
    ~PrivateSessionBus() {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    QString address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

// The desktop's service on the bus at address while it lives.
class DesktopService {
public:
    explicit DesktopService(const QString& address)
        : connection_(QDBusConnection::connectToBus(address, QStringLiteral("desktop"))) {
        thread_.start();
        desktop.moveToThread(&thread_);
        ok_ = connection_.isConnected() &&
              connection_.registerService(QStringLiteral("org.freedesktop.ScreenSaver")) &&
              connection_.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &desktop);
    }
    ~DesktopService() {
        connection_.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
        thread_.quit();
        thread_.wait();
    }
    bool ok() const { return ok_; }
    Desktop desktop;

private:
    QThread thread_;
    QDBusConnection connection_;
    bool ok_ = false;
};

}  // namespace lv::test
