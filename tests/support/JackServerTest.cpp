/*
 * Checks the JACK test helpers against a real jackd. Two servers with different settings each
 * serve their own rate and period, and a stopped server refuses clients. Nine killed servers do
 * not block a tenth, a missing jackd program fails with a readable message, and the JackTest
 * fixture makes its server the process default.
 */
#include <jack/jack.h>

#include <cstdlib>
#include <string>

#include "tests/support/JackFixture.h"

using lv::test::JackServer;

namespace {

// JackNoStartServer stops libjack from launching a server of its own. JackServerName routes the
// open to the server named here.
jack_client_t* openClient(const char* name, const std::string& server) {
    return jack_client_open(lv::test::uniqueClientName(name).c_str(),
                            static_cast<jack_options_t>(JackNoStartServer | JackServerName), nullptr,
                            server.c_str());
}

}  // namespace

TEST(JackServer, ServesClientsUnderItsOwnNameUntilStopped) {
    JackServer a;
    JackServer b({.sampleRate = 44100, .period = 128});
    EXPECT_NE(a.name(), b.name());

    // One process talks to one server at a time (libjack keeps per-process state), so the
    // clients take turns.
    struct Case {
        JackServer& server;
        unsigned rate, period;
    };
    // Each client is closed before the next one opens, because a process talks to only one server
    // at a time.
    for (const Case& c : {Case{a, 48000, 256}, Case{b, 44100, 128}}) {
        jack_client_t* client = openClient("probe", c.server.name());
        ASSERT_NE(client, nullptr) << c.server.name();
        EXPECT_EQ(jack_get_sample_rate(client), c.rate);
        EXPECT_EQ(jack_get_buffer_size(client), c.period);
        jack_client_close(client);
    }

    a.stop();
    EXPECT_FALSE(a.running());
    // The failed open is expected, so libjack's error output is silenced for it.
    jack_set_error_function([](const char*) {});
    EXPECT_EQ(openClient("probe", a.name()), nullptr);
    jack_set_error_function(nullptr);
}

// Servers killed outright must not fill jackd's fixed server table for good: every later test
// server on the machine would fail with "Too many servers already active".
TEST(JackServer, ServersKilledOutrightDoNotLockTheMachineOut) {
    // Nine crashes are one more than jackd2's table of 8 entries, so the later starts only succeed
    // if dead entries are freed.
    for (int i = 0; i < 9; ++i) {
        JackServer killed({.startTimeout = 10, .slotTimeout = 5});
        killed.crash();
    }
    // A short slotTimeout makes a full table fail within seconds instead of waiting the default
    // 120.
    JackServer next({.slotTimeout = 5});
    jack_client_t* client = openClient("probe", next.name());
    ASSERT_NE(client, nullptr);
    jack_client_close(client);
}

TEST(JackServer, FailsLoudlyWhenJackdCannotStart) {
    // jackdProgram() picks this up; the exec fails and the child writes its hint naming jackd2
    // into the log that the exception quotes.
    setenv("LV_JACKD", "/nonexistent/jackd", 1);
    try {
        JackServer server({.startTimeout = 2});
        FAIL() << "a server started from a missing program";
    } catch (const std::runtime_error& e) {
        std::string what = e.what();
        EXPECT_NE(what.find("did not start"), std::string::npos) << what;
        EXPECT_NE(what.find("jackd2"), std::string::npos) << what;
    }
    unsetenv("LV_JACKD");
}

class JackFixtureTest : public lv::test::JackTest {};

TEST_F(JackFixtureTest, MakesItsServerTheDefault) {
    EXPECT_EQ(std::string(std::getenv("JACK_DEFAULT_SERVER")), server().name());
    // Without JackServerName, libjack opens the default server, which SetUp pointed at this
    // fixture's server through JACK_DEFAULT_SERVER.
    jack_client_t* c =
        jack_client_open(lv::test::uniqueClientName("probe").c_str(), JackNoStartServer, nullptr);
    ASSERT_NE(c, nullptr);
    jack_client_close(c);
}
