// The lunavel program: the Qt application, the main run loop and the program's parts wired together
// (Program); then Qt's event loop until the window closes or SIGTERM or SIGINT asks.

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <atomic>
#include <clocale>

#include "LVClasses/play/app/Program.h"
#include "LVClasses/play/app/QtRunLoop.h"
#include "platform/links/InstanceChannel.h"
#include "platform/log/Log.h"

namespace {

// The first SIGTERM or SIGINT ends the event loop from the main thread (a session manager quits us
// with SIGTERM), whatever is shown: nothing in the program runs a nested event loop. Should ending
// hang, a second signal ends the process at once.
int quitPipe[2] = {-1, -1};
std::atomic<int> quitSignals{0};
void onQuitSignal(int signal) {
    if (quitSignals.fetch_add(1) > 0) ::_exit(128 + signal);
    const char c = 1;
    if (::write(quitPipe[1], &c, 1) < 0) ::_exit(128 + signal);
}

}  // namespace

int main(int argc, char** argv) {
    // The web engine of the info screen's videos, loaded later with its module, needs this set before
    // the application is made (it costs nothing until then).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Qt has just taken the user's locale; the engine and our number parsing must not.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("Lunavel");
    QGuiApplication::setDesktopFileName("lunavel");

    // One running instance: a later launch hands its links (the arguments Qt leaves) to it and ends.
    const QStringList links = QApplication::arguments().mid(1);
    lv::InstanceChannel instance([](const std::string& line) { lv::logInfo("instance", line); });
    if (instance.start(lv::InstanceChannel::defaultPath(), links) == lv::InstanceChannel::Outcome::Handed)
        return 0;

    lv::QtRunLoop loop;
    lv::RunLoop::setMain(&loop);

    if (::pipe(quitPipe) == 0) {
        auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QApplication::quit(); });
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    }

    lv::play::Program program;
    program.start();
    // The layout links of later launches, and those given on the command line, after start-up.
    instance.setOnMessage([&program](const std::string& link) { program.openLink(link, true); });
    for (const QString& link : links) program.openLink(link.toStdString(), false);
    return QApplication::exec();
}
