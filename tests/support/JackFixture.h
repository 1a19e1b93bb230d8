#pragma once
// GoogleTest fixture that starts a JACK server (see JackServer) before each test and makes it the
// default server of the process, so that plain jack_client_open() calls reach it.

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/JackServer.h"

namespace lv::test {

class JackTest : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            server_ = std::make_unique<JackServer>(serverOptions());
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        server_->makeDefault();
    }
    void TearDown() override { server_.reset(); }

    // Override to run the server at another rate or period.
    virtual JackServer::Options serverOptions() const { return {}; }
    JackServer& server() { return *server_; }

private:
    std::unique_ptr<JackServer> server_;
};

}  // namespace lv::test
