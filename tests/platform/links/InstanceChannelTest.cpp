// The one running instance: later launches hand their links over the local socket; garbage, huge
// messages and silent peers are dropped without stopping the channel.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTemporaryDir>

#include <future>
#include <thread>

#include "platform/links/InstanceChannel.h"
#include "tests/support/QtApplication.h"

namespace lv {
namespace {

class Instance : public ::testing::Test {
protected:
    void SetUp() override {
        test::application<QCoreApplication>();
        path = dir.path() + "/lunavel.socket";
        first.setOnMessage([this](const std::string& m) { received.push_back(m); });
        ASSERT_EQ(first.start(path, {}), InstanceChannel::Outcome::Listening);
    }

    // A later launch on its own thread (it blocks), while this thread runs the first's event loop.
    InstanceChannel::Outcome launch(const QStringList& links) {
        auto outcome = std::async(std::launch::async, [this, links] {
            InstanceChannel second([this](const std::string& line) { secondLog.push_back(line); });
            return second.start(path, links);
        });
        pumpUntil([&] { return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return outcome.get();
    }

    template <typename Done>
    void pumpUntil(Done done, int ms = 8000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    QTemporaryDir dir;
    QString path;
    std::vector<std::string> log, secondLog, received;
    InstanceChannel first{[this](const std::string& line) { log.push_back(line); }};
};

// Links arrive in order; a launch without links is told as a launch of its own, once.
TEST_F(Instance, LaterLaunchesHandTheirLinksInOrder) {
    int bareLaunches = 0;
    first.setOnLaunch([&] { ++bareLaunches; });
    EXPECT_EQ(launch({"lunavel://A", "lunavel://b"}), InstanceChannel::Outcome::Handed);
    EXPECT_EQ(launch({}), InstanceChannel::Outcome::Handed);
    EXPECT_EQ(launch({"lunavel://C"}), InstanceChannel::Outcome::Handed);
    pumpUntil([&] { return received.size() >= 3 && bareLaunches >= 1; });
    EXPECT_EQ(received, (std::vector<std::string>{"lunavel://A", "lunavel://b", "lunavel://C"}));
    EXPECT_EQ(bareLaunches, 1);
    EXPECT_TRUE(log.empty());
}

// A launch hands over at most kMaxLinks links, each once; a peer writing more on its own gets no more
// through, and the links arrive one per pass of the event loop.
TEST_F(Instance, AHandoverCarriesSixteenDistinctLinksOneDeliveredAtATime) {
    QStringList links;
    for (int i = 0; i < 40; ++i) links << QString("lunavel://L%1").arg(i % 20);
    EXPECT_EQ(launch(links), InstanceChannel::Outcome::Handed);
    EXPECT_FALSE(secondLog.empty()) << "what was left out is logged";

    std::thread flood([this] {
        QLocalSocket peer;
        peer.connectToServer(path);
        ASSERT_TRUE(peer.waitForConnected(3000));
        QByteArray out;
        for (int i = 0; i < 1000; ++i) out += QByteArray("lunavel://F") + QByteArray::number(i % 500) + "\n";
        peer.write(out + "\n");
        peer.waitForBytesWritten(3000);
        peer.waitForReadyRead(3000);
    });
    std::size_t mostInOnePass = 0;
    QElapsedTimer t;
    t.start();
    while (received.size() < 32 && t.elapsed() < 8000) {
        const std::size_t before = received.size();
        QCoreApplication::processEvents();  // one pass
        mostInOnePass = std::max(mostInOnePass, received.size() - before);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    flood.join();
    pumpUntil([] { return false; }, 300);
    std::vector<std::string> expected;
    for (int i = 0; i < 16; ++i) expected.push_back("lunavel://L" + std::to_string(i));
    for (int i = 0; i < 16; ++i) expected.push_back("lunavel://F" + std::to_string(i));
    EXPECT_EQ(received, expected);
    EXPECT_LE(mostInOnePass, 2u) << "a flood was delivered in one go";
}

TEST_F(Instance, GarbageHugeAndSilentPeersAreDroppedAndTheChannelLivesOn) {
    // Bytes that are no link pass through as they are (the link reader ignores them); a message
    // over the limit and a peer that never finishes are cut off with one log line each.
    std::thread peers([this] {
        QLocalSocket garbage;
        garbage.connectToServer(path);
        ASSERT_TRUE(garbage.waitForConnected(3000));
        garbage.write(QByteArray("\xFF\x00zz\n\n", 6));
        garbage.waitForBytesWritten(3000);
        garbage.waitForReadyRead(3000);

        QLocalSocket huge;
        huge.connectToServer(path);
        ASSERT_TRUE(huge.waitForConnected(3000));
        huge.write(QByteArray(1024 * 1024, 'A'));
        huge.waitForBytesWritten(3000);
        huge.waitForDisconnected(3000);
        EXPECT_EQ(huge.state(), QLocalSocket::UnconnectedState);
    });
    pumpUntil([&] { return log.size() >= 1 && received.size() >= 1; });
    peers.join();
    EXPECT_EQ(received, (std::vector<std::string>{std::string("\xFF\x00zz", 4)}));
    EXPECT_EQ(log.size(), 1u);

    QLocalSocket silent;
    silent.connectToServer(path);
    ASSERT_TRUE(silent.waitForConnected(3000));
    pumpUntil([&] { return log.size() >= 2; }, 8000);
    EXPECT_EQ(log.size(), 2u);

    EXPECT_EQ(launch({"lunavel://after"}), InstanceChannel::Outcome::Handed);
    EXPECT_EQ(received.back(), "lunavel://after");
}

TEST_F(Instance, APeerTricklingBytesIsCutOffAtTheDeadline) {
    // A byte now and then must not keep a connection slot forever: eight such peers would shut
    // every later launch out.
    QLocalSocket loris;
    loris.connectToServer(path);
    ASSERT_TRUE(loris.waitForConnected(3000));
    QElapsedTimer t;
    t.start();
    qint64 lastWrite = -1000;
    while (loris.state() == QLocalSocket::ConnectedState &&
           t.elapsed() < 3 * InstanceChannel::kHandOverDeadline.count()) {
        if (t.elapsed() - lastWrite >= 300) {
            loris.write("l");
            loris.flush();
            lastWrite = t.elapsed();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        loris.waitForDisconnected(10);
    }
    EXPECT_EQ(loris.state(), QLocalSocket::UnconnectedState);
    EXPECT_EQ(log.size(), 1u);
}

TEST(InstanceStart, AStaleSocketIsReplacedAndAnUnusableFolderRunsAlone) {
    test::application<QCoreApplication>();
    QTemporaryDir dir;
    const QString path = dir.path() + "/lunavel.socket";
    {
        InstanceChannel ended([](const std::string&) {});
        ASSERT_EQ(ended.start(path, {}), InstanceChannel::Outcome::Listening);
    }
    // A file where the socket was (an instance that was killed leaves its socket behind).
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    InstanceChannel next([](const std::string&) {});
    EXPECT_EQ(next.start(path, {"lunavel://x"}), InstanceChannel::Outcome::Listening);

    std::vector<std::string> log;
    InstanceChannel nowhere([&](const std::string& line) { log.push_back(line); });
    EXPECT_EQ(nowhere.start("/proc/lunavel-no-such/lunavel.socket", {}), InstanceChannel::Outcome::Alone);
    EXPECT_FALSE(log.empty());
}

TEST(InstanceStart, AnInstanceThatDoesNotAnswerKeepsItsSocketAndTheLaunchIsRefused) {
    // A running instance too busy to take the links is still running: a later launch tries again,
    // then gives up without taking the socket from under it.
    test::application<QCoreApplication>();
    QTemporaryDir dir;
    const QString path = dir.path() + "/lunavel.socket";
    QLocalServer busy;
    ASSERT_TRUE(busy.listen(path));
    std::vector<std::string> log;
    InstanceChannel later([&](const std::string& line) { log.push_back(line); },
                          std::chrono::milliseconds(1500));
    EXPECT_EQ(later.start(path, {"lunavel://x"}), InstanceChannel::Outcome::Refused);
    EXPECT_FALSE(log.empty());
    EXPECT_TRUE(later.path().isEmpty());
    while (busy.hasPendingConnections()) delete busy.nextPendingConnection();
    QLocalSocket next;
    next.connectToServer(path);
    ASSERT_TRUE(next.waitForConnected(3000));
    EXPECT_TRUE(busy.waitForNewConnection(3000));
}

// While an instance holds the lock, a launch never becomes a second one, even when nothing listens
// yet (the first is still starting); once the lock is free, a launch becomes the instance.
TEST(InstanceStart, ALaunchNeverListensWhileTheLockIsHeld) {
    test::application<QCoreApplication>();
    QTemporaryDir dir;
    const QString path = dir.path() + "/lunavel.socket";
    QLockFile held(path + ".lock");
    ASSERT_TRUE(held.tryLock(0));
    std::vector<std::string> log;
    InstanceChannel later([&](const std::string& line) { log.push_back(line); },
                          std::chrono::milliseconds(1000));
    EXPECT_EQ(later.start(path, {"lunavel://x"}), InstanceChannel::Outcome::Refused);
    EXPECT_TRUE(later.path().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path)) << "a second instance listened";
    held.unlock();
    InstanceChannel next([](const std::string&) {}, std::chrono::milliseconds(1000));
    EXPECT_EQ(next.start(path, {}), InstanceChannel::Outcome::Listening);
}

}  // namespace
}  // namespace lv
