// The lunavel program: its command line first (--help and --version answer and end before anything
// starts); then the Qt application, the main run loop and the program's parts wired together
// (Program); then Qt's event loop until the window closes, Ctrl+Q, or SIGTERM or SIGINT asks.

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <vector>

#include "LVClasses/play/app/Program.h"
#include "LVClasses/play/app/QtRunLoop.h"
#include "LVClasses/play/video/VideoModule.h"
#include "platform/links/InstanceChannel.h"
#include "platform/log/Log.h"
#include "platform/runloop/BackgroundThreads.h"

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

constexpr const char* kUsage =
    "Usage: lunavel [OPTION]... [LINK]...\n"
    "A multi-touch instrument: circular pads to play with fingers, a pen or the mouse.\n"
    "\n"
    "Each LINK (lunavel://<ID>) downloads a shared layout into the current slot; when Lunavel\n"
    "already runs, the links go to it and this launch ends.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "      --         take every later argument as a link\n";

// What the command line asks for. Every argument that is no option is a link; an argument that
// starts with "-" (other than a lone "-") and is not one of ours is an error. Qt's own options are
// not taken: its environment variables (QT_QPA_PLATFORM, ...) do the same.
struct CommandLine {
    enum class Action { Run, Help, Version, Error } action = Action::Run;
    std::vector<char*> links;
    std::string error;
};

CommandLine readCommandLine(int argc, char** argv) {
    CommandLine line;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
        if (optionsEnd || arg[0] != '-' || arg[1] == '\0') {
            line.links.push_back(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            optionsEnd = true;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::Help;
        } else if (std::strcmp(arg, "--version") == 0) {
            if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::Version;
        } else {
            line.action = CommandLine::Action::Error;
            line.error = std::string("lunavel: unknown option '") + arg + "'";
            return line;
        }
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine command = readCommandLine(argc, argv);
    switch (command.action) {
        case CommandLine::Action::Help:
            std::fputs(kUsage, stdout);
            return 0;
        case CommandLine::Action::Version:
            std::printf("Lunavel %s (build %s)\n", LV_VERSION, LV_BUILD);
            return 0;
        case CommandLine::Action::Error:
            std::fprintf(stderr, "%s\nTry 'lunavel --help' for more information.\n", command.error.c_str());
            return 2;
        case CommandLine::Action::Run:
            break;
    }
    // Then, while the process has one thread: this sets environment variables and may start the
    // program again on PipeWire's JACK.
    lv::play::Program::chooseSoundServer(argv);
    lv::play::VideoModule::prepareEnvironment();
    // Qt sees the program's name only: no link is ever read as one of its options.
    int qtArgc = 1;
    char* qtArgs[] = {argv[0], nullptr};
    // The web engine of the info screen's videos, loaded later with its module, needs this set before
    // the application is made (it costs nothing until then).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(qtArgc, qtArgs);
    // Qt has just taken the user's locale; the engine and our number parsing must not.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("Lunavel");
    QGuiApplication::setDesktopFileName("lunavel");

    // One running instance: a later launch hands its links to it and ends, and never runs beside it,
    // even when it cannot hand them over.
    const auto log = [](const std::string& line) { lv::logInfo("instance", line); };
    QStringList arguments;
    for (const char* link : command.links) arguments.push_back(QString::fromLocal8Bit(link));
    const QStringList links = lv::InstanceChannel::linksOf(arguments, log);
    lv::InstanceChannel instance(log);
    switch (instance.start(lv::InstanceChannel::defaultPath(), links)) {
        case lv::InstanceChannel::Outcome::Handed:
            return 0;
        case lv::InstanceChannel::Outcome::Refused:
            std::fprintf(stderr,
                         "lunavel: Lunavel is already running but did not answer; %s. Try again in a "
                         "moment.\n",
                         links.isEmpty() ? "this launch ends" : "the links were not handed over");
            return 1;
        case lv::InstanceChannel::Outcome::Listening:
        case lv::InstanceChannel::Outcome::Alone:
            break;
    }

    lv::QtRunLoop loop;
    lv::RunLoop::setMain(&loop);

    if (::pipe(quitPipe) == 0) {
        auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
        // exit, not quit: quit asks the window to close first, which the editor holds while it has
        // unsaved changes; a signal ends the program whatever is shown.
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::exit(0); });
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    }

    int code = 0;
    {
        lv::play::Program program;
        program.start();
        // The layout links of later launches, and those given on the command line, after start-up.
        instance.setOnMessage([&program](const std::string& link) { program.openLink(link, true); });
        instance.setOnLaunch([&program] {
            lv::logInfo("instance", "Lunavel was started again: its window is brought to the front");
            program.raiseWindow();
        });
        for (const QString& link : links) program.openLink(link.toStdString(), false);
        code = QApplication::exec();
    }
    instance.setOnMessage({});
    instance.setOnLaunch({});
    // Work still going on in the background (an export, a link's or a mail's handler awaited) ends
    // while everything it may reach (the log, the run loop) is still there.
    lv::BackgroundThreads::stopAll();
    return code;
}
