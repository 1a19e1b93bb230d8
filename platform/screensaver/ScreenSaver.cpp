/*
 * Wraps the freedesktop screen-saver D-Bus calls: setInhibited sends Inhibit and keeps the cookie
 * it returns, or sends UnInhibit with that cookie. Holding a cookie is the only record of the
 * state, and report() logs each distinct failure line once.
 */
#include "platform/screensaver/ScreenSaver.h"

#include "platform/log/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <cstdio>

namespace lv {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

QDBusMessage call(const QString& method, const QList<QVariant>& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(arguments);
    // Blocks at most kTimeoutMs; a timeout comes back as an error reply.
    return QDBusConnection::sessionBus().call(message, QDBus::Block, ScreenSaverInhibitor::kTimeoutMs);
}

}  // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor() = default;

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    setInhibited(false);
}

void ScreenSaverInhibitor::report(const std::string& line) {
    // insert's second is false for a line seen before, so a repeated failure is logged once.
    if (!reported_.insert(line).second) return;
    logInfo("screensaver", line);
}

void ScreenSaverInhibitor::setInhibited(bool inhibited) {
    // Nothing to do when the wanted state matches whether a cookie is held, e.g.
    // setInhibited(false) with none held.
    if (inhibited == cookie_.has_value()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        report("Screen saver: no session bus, the screen may still blank (" +
               bus.lastError().message().toStdString() + ")");
        return;
    }
    if (inhibited) {
        QDBusReply<std::uint32_t> reply = call(
            QStringLiteral("Inhibit"), {QStringLiteral("Lunavel"), QStringLiteral("Playing an instrument")});
        if (!reply.isValid()) {
            report("Screen saver: cannot keep the screen awake: " + reply.error().message().toStdString());
            return;
        }
        cookie_ = reply.value();
    } else {
        const std::uint32_t cookie = *cookie_;
        // The cookie goes before the call, so a failed UnInhibit still leaves inhibited() false
        // and is not tried again.
        cookie_.reset();
        QDBusMessage reply = call(QStringLiteral("UnInhibit"), {QVariant::fromValue(cookie)});
        if (reply.type() == QDBusMessage::ErrorMessage)
            report("Screen saver: cannot lift the inhibition: " + reply.errorMessage().toStdString());
    }
}

}  // namespace lv
