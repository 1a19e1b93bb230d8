#include "LVClasses/play/video/VideoModule.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>

#include "platform/log/Log.h"

namespace lv::play {

namespace {

// Whether prepareEnvironment() switched the sandbox off, said in the log when the module opens.
bool sandboxSwitchedOff = false;

}  // namespace

void VideoModule::prepareEnvironment() {
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        sandboxSwitchedOff = true;
    }
}

std::string VideoModule::path() {
    const QString name = QStringLiteral("lunavel-video.so");
    const QString beside = QCoreApplication::applicationDirPath() + '/' + name;
    if (QFileInfo::exists(beside)) return beside.toStdString();
    return std::string(LV_VIDEO_MODULE_DIR "/") + name.toStdString();
}

VideoModule* VideoModule::open() {
    static VideoModule* module = []() -> VideoModule* {
        if (sandboxSwitchedOff) logInfo("video", "running as root: the web engine runs without its sandbox");
        const std::string file = path();
        // Never unloaded: players live as long as their widgets.
        auto* library = new QLibrary(QString::fromStdString(file));
        auto make = reinterpret_cast<MakeVideoPlayer>(library->resolve(kMakeVideoPlayer));
        if (!make) {
            logError("video", "the video module " + file + " cannot be opened (" +
                                  library->errorString().toStdString() + "): videos show no player");
            delete library;
            return nullptr;
        }
        logInfo("video", "opened the video module " + file);
        return new VideoModule(make);
    }();
    return module;
}

VideoPlayer* VideoModule::makePlayer() const {
    if (!make_) return nullptr;
    static bool engineStarted = false;
    if (engineStarted) return make_();
    engineStarted = true;
    // Only while the engine starts: its notes are Qt's info messages (a category of its own, and the
    // default one for the sandbox notice). QT_LOGGING_RULES still wins for whoever wants to see them.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false\ndefault.info=false"));
    VideoPlayer* player = make_();
    QLoggingCategory::setFilterRules(QString());
    return player;
}

}  // namespace lv::play
