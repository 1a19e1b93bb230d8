// The network session announced on the local network: a real avahi-daemon on a private bus finds it
// under the session's name and control port while it is on, and no more once it is off. Without a
// daemon, one line says so and the session runs all the same.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "platform/midi/MdnsAnnouncement.h"
#include "platform/midi/MidiSystem.h"
#include "tests/support/AvahiServer.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ManualRunLoop.h"

namespace lv {
namespace {

using Service = test::AvahiServer::Service;

bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

MidiSystem::Options sessionOptions(const std::string& name) {
    MidiSystem::Options options;
    options.api = MidiApi::Jack;  // no server: only the network session matters here
    options.networkPort = 0;
    options.networkAddress = htonl(INADDR_LOOPBACK);
    options.networkName = name;
    return options;
}

TEST(NetworkAnnouncement, SessionIsFoundWhileOnAndGoneWhenOff) {
    std::unique_ptr<test::AvahiServer> avahi;
    try {
        avahi = std::make_unique<test::AvahiServer>();
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    const std::string name = "Lunavel Test " + std::to_string(getpid());
    auto ours = [&] {
        std::vector<Service> found;
        for (const Service& s : avahi->browse(MidiSystem::kNetworkServiceType))
            if (s.name.rfind(name, 0) == 0 && std::find(found.begin(), found.end(), s) == found.end())
                found.push_back(s);
        return found;
    };
    ManualRunLoop loop;
    MidiSystem midi(loop, sessionOptions(name));
    midi.setNetworkEnabled(true);
    ASSERT_TRUE(midi.networkEnabled());
    const int port = midi.networkSession()->controlPort();
    EXPECT_TRUE(eventually([&] { return ours() == std::vector<Service>{{name, port}}; }));

    // The name taken by another announcement: the next one is told apart.
    {
        MdnsAnnouncement other(name, MidiSystem::kNetworkServiceType, 5555);
        EXPECT_TRUE(eventually([&] { return other.announcedName() == name + " #2"; }));
        EXPECT_TRUE(eventually([&] { return ours().size() == 2; }));
    }

    midi.setNetworkEnabled(false);
    EXPECT_TRUE(eventually([&] { return ours().empty(); })) << "still announced after the session ended";
    midi.setNetworkEnabled(true);
    EXPECT_TRUE(eventually([&] { return ours().size() == 1; })) << "announced again";
}

TEST(NetworkAnnouncement, WithoutADaemonOneLineAndTheSessionRuns) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/lunavel-test-bus", 1);
    test::LogCatcher log{"midi"};
    ManualRunLoop loop;
    MidiSystem midi(loop, sessionOptions("Lunavel"));
    for (int i = 0; i < 3; ++i) {
        midi.setNetworkEnabled(true);
        EXPECT_TRUE(midi.networkEnabled());
        midi.setNetworkEnabled(false);
    }
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("mDNS") != std::string::npos; }),
              1);
}

}  // namespace
}  // namespace lv
