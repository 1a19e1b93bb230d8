// Lunavel on real sound servers: in tune at whatever rate a JACK server runs.

#include <gtest/gtest.h>

#include "tests/LVClasses/play/e2e/PortPitch.h"
#include "tests/support/JackServer.h"

namespace lv::test {
namespace {

class OnJackd : public ::testing::TestWithParam<int> {};

TEST_P(OnJackd, C4IsInTuneAtTheOutputPorts) {
    std::unique_ptr<JackServer> server;
    try {
        server = std::make_unique<JackServer>(JackServer::Options{.sampleRate = GetParam(), .period = 512});
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    server->makeDefault();
    expectC4InTuneAtThePorts(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rates, OnJackd, ::testing::Values(44100, 48000));

}  // namespace
}  // namespace lv::test
