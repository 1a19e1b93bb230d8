// Layout links through the lunavel program: the first launch downloads the layout of the link it was
// started with; later launches hand their links (good or not) to it over the local socket in the
// runtime folder and exit at once; the first goes on running and downloads each good one.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <thread>

#include "LVClasses/core/LVController.h"
#include "platform/backend/Record.h"
#include "tests/support/BackendServer.h"

namespace lv::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "test_links_e2e";
    static char* argv[] = {name, nullptr};
    static auto* a = new QCoreApplication(argc, argv);
    return *a;
}

class LinkLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_TRUE(home.isValid());
        const QString root = home.path();
        fs::create_directories((root + "/run").toStdString());
        fs::permissions((root + "/run").toStdString(), fs::perms::owner_all);
        env = QProcessEnvironment::systemEnvironment();
        env.remove("NSM_URL");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", root + "/run");
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("XDG_DATA_HOME", root + "/data");
        env.insert("XDG_CACHE_HOME", root + "/cache");
        env.insert("LV_DOCUMENTS_DIR", root + "/documents");
        env.insert("LUNAVEL_BACKEND_URL", QString::fromStdString(server.url()));
        env.insert("LUNAVEL_BACKEND_APP_ID", QString::fromStdString(server.applicationId()));
    }
    void TearDown() override {
        if (first.state() != QProcess::NotRunning) {
            first.terminate();
            if (!first.waitForFinished(15000)) first.kill();
        }
    }

    // A shared layout's record; its identifier.
    std::string share(float midi) const {
        const std::string id = LVController::createUUID();
        LVPadlayout layout;
        layout.setObjectID(id);
        layout.setName(std::string("Linked"));
        auto pad = std::make_shared<LVPad>();
        pad->setCenter({512, 384});
        pad->setRadius(100);
        pad->setMidi(midi);
        layout.setPads(std::make_shared<PadList>(PadList{pad}));
        const auto archive = layout.archive();
        server.createRecord("Padlayout",
                            {{"ID", id},
                             {"Name", "Linked"},
                             {"object", {{"__type", "Bytes"}, {"base64", backend::base64Encode(archive)}}}});
        return id;
    }
    bool stored(const std::string& id, std::chrono::seconds timeout = std::chrono::seconds(40)) const {
        const fs::path file = fs::path(home.path().toStdString()) / "documents/CustomPadlayouts" / id;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(file)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    void launch(QProcess& process, const QString& link) const {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(LV_LUNAVEL), {link});
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    const BackendServer& server = BackendServer::shared();
    QTemporaryDir home;
    QProcessEnvironment env;
    QProcess first;
};

TEST_F(LinkLaunch, FirstLaunchDownloadsItsLinkAndLaterLaunchesHandTheirsOver) {
    const std::string a = share(60), b = share(64);
    launch(first, QString::fromStdString("lunavel://" + a));
    ASSERT_TRUE(stored(a)) << "the link given on the command line was not downloaded";

    // Garbage and a good link from later launches: each exits at once; the first keeps running.
    for (const std::string& link :
         {std::string("lunavel://%zz"), std::string(10000, 'x'), "lunavel://" + b}) {
        QProcess later;
        launch(later, QString::fromStdString(link));
        ASSERT_TRUE(later.waitForFinished(15000)) << "a later launch did not hand over and exit";
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later.exitCode(), 0);
        EXPECT_EQ(first.state(), QProcess::Running);
    }
    EXPECT_TRUE(stored(b)) << "the handed-over link was not downloaded";
    EXPECT_EQ(first.state(), QProcess::Running);
}

}  // namespace
}  // namespace lv::test
