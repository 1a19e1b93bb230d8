// The lunavel program: the Qt application, the main run loop, the application delegate and the
// screens it shows, wired together; then Qt's event loop until the window closes or SIGTERM asks.

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <clocale>
#include <cstdio>
#include <memory>

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/play/app/AppRootScreen.h"
#include "LVClasses/play/app/ApplicationDelegate.h"
#include "LVClasses/play/app/QtRunLoop.h"
#include "LVClasses/sharing/cosmoria/LVCosmoria.h"
#include "LVClasses/sharing/cosmoria/LVLayoutLinks.h"
#include "platform/links/InstanceChannel.h"
#include "platform/screensaver/ScreenSaver.h"

namespace {

using namespace lv;

// SIGTERM and SIGINT end the event loop from the main thread (a session manager quits us with SIGTERM).
int quitPipe[2] = {-1, -1};
void onQuitSignal(int) {
    const char c = 1;
    if (::write(quitPipe[1], &c, 1) < 0) return;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Qt has just taken the user's locale; the engine and our number parsing must not.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("Lunavel");
    QGuiApplication::setDesktopFileName("lunavel");

    // One running instance: a later launch hands its links (the arguments Qt leaves) to it and ends.
    const QStringList links = QApplication::arguments().mid(1);
    InstanceChannel instance([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    if (instance.start(InstanceChannel::defaultPath(), links) == InstanceChannel::Outcome::Handed) return 0;

    QtRunLoop loop;
    RunLoop::setMain(&loop);

    if (::pipe(quitPipe) == 0) {
        auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QApplication::quit(); });
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    }

    LVController& controller = LVController::sharedController();
    ScreenSaverInhibitor screenSaver;
    ApplicationDelegate::Options options;
    ApplicationDelegate* self = nullptr;
    options.makeRootScreen = [&] { return std::make_unique<play::AppRootScreen>(controller, *self); };
    options.ratingAsk = [] {
        QMessageBox box(QMessageBox::Question, "Lunavel",
                        "Do you enjoy Lunavel? Tell others what you think.");
        QPushButton* rate = box.addButton("Rate Lunavel", QMessageBox::AcceptRole);
        QPushButton* never = box.addButton("No, Thanks", QMessageBox::RejectRole);
        box.addButton("Remind Me Later", QMessageBox::NoRole);
        box.exec();
        if (box.clickedButton() == rate) return RatingPrompt::Answer::Rate;
        if (box.clickedButton() == never) return RatingPrompt::Answer::Never;
        return RatingPrompt::Answer::Later;
    };
    ApplicationDelegate delegate(std::move(options));
    self = &delegate;
    delegate.setIdleTimerHandler([&screenSaver](bool disabled) { screenSaver.setInhibited(disabled); });

    QObject::connect(&app, &QGuiApplication::applicationStateChanged,
                     [&delegate](Qt::ApplicationState state) { delegate.applicationStateChanged(state); });
    delegate.applicationDidFinishLaunching();

    // The online library's calls (started by the padlayout menu and the share sheet) and the layout
    // links: those given on the command line now, after start-up, and those of later launches. They use
    // the client the shell made at start-up step one.
    auto log = [&delegate](const std::string& line) { delegate.log(line); };
    auto rootView = [&delegate]() -> QWidget* {
        LVShellRootScreen* root = delegate.MainViewController();
        return root ? root->view() : nullptr;
    };
    std::unique_ptr<LVCosmoria> cosmoria;
    std::unique_ptr<LVLayoutLinks> layoutLinks;
    if (backend::BackendClient* library = delegate.appBackend().client()) {
        cosmoria = std::make_unique<LVCosmoria>(controller, *library, rootView);
        cosmoria->setLog(log);
        LVCosmoria::setShared(cosmoria.get());
        layoutLinks = std::make_unique<LVLayoutLinks>(controller, *library, rootView, log);
    } else {
        log("The online library has no backend client: sharing and layout links are off");
    }
    instance.setOnMessage([&](const std::string& link) {
        if (layoutLinks) layoutLinks->handleOpenURL(link);
        if (QWidget* view = rootView()) {
            view->window()->raise();
            view->window()->activateWindow();
        }
    });
    if (layoutLinks)
        for (const QString& link : links) layoutLinks->handleOpenURL(link.toStdString());
    if (delegate.audioController()->backend() == AudioController::Backend::Offline) {
        std::fprintf(stderr,
                     "Lunavel: no sound device answered; playing through the offline backend (silent).\n");
    }
    std::fprintf(stderr, "Lunavel is running (audio: %s at %d Hz).\n",
                 delegate.audioController()->backendName(), delegate.audioController()->sampleRate());
    return QApplication::exec();
}
