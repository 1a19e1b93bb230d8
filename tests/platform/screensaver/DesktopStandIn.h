#pragma once
// The desktop's screen-saver service as tests stand it in: a private session bus (dbus-daemon) and
// the org.freedesktop.ScreenSaver object on it, answering on a thread of its own.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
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
//
// The daemon is started with fork and exec rather than QProcess: QProcess starts children with
// clone(CLONE_VM | CLONE_VFORK), and ThreadSanitizer's handling of that clone, run in the child over
// the parent's memory, leaves the calling thread ignoring its own locks from then on, so that every
// later hand-over between that thread and another is reported as a race. The daemon dies with the
// test process, so that a test that crashes (or that ThreadSanitizer ends) leaves none behind
// holding its output open.
class PrivateSessionBus {
public:
    PrivateSessionBus() {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                        const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls from here on.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            ::dup2(out[1], STDOUT_FILENO);
            ::execvp(argv[0], argv);
            ::_exit(127);
        }
        ::close(out[1]);
        // Its first line is the address; a daemon that says nothing within five seconds has failed.
        std::string line;
        pollfd ready{out[0], POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && ::poll(&ready, 1, 5000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        if (c != '\n' || line.empty()) return;
        address_ = QString::fromStdString(line);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
    }
    ~PrivateSessionBus() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    QString address() const { return address_; }

private:
    pid_t pid_ = -1;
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
