#pragma once
// The online library's calls over the real backend of the fixture: a controller over a store in a
// temporary folder with one slot, a root view for the overlays, a client and the calls on a
// hand-driven run loop.

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "LVClasses/core/LVController.h"
#include "LVClasses/sharing/cosmoria/LVCosmoria.h"
#include "platform/backend/BackendClient.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/ui/Hud.h"
#include "tests/support/BackendServer.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ManualRunLoop.h"

namespace lv::test {

// The fixture's server address with a port where nothing listens: a backend that is down.
backend::BackendConfig downServer(backend::BackendConfig config);

class CosmoriaFixture : public ::testing::Test {
protected:
    CosmoriaFixture();
    ~CosmoriaFixture() override;

    // A layout of two pads with a fresh identifier.
    static std::shared_ptr<LVPadlayout> makeLayout(const std::string& name, float firstMidi = 60);
    // The "Padlayout" records with this ID, through the master key.
    nlohmann::json recordsWithID(const std::string& id) const;
    // Seeds a record with the master key; object (when given) is the archive of layout.
    std::string seed(const std::string& id, nlohmann::json fields) const;
    // Seeds a record as this installation's own share: with a write key, which it keeps.
    std::string seedShared(const std::string& id, nlohmann::json fields) const;
    // The result overlays on the root view that are showing, as their label texts.
    std::vector<std::string> overlays() const;
    // Runs the loop until done holds (the backend answers on its own threads); false on time-out.
    bool pump(const std::function<bool()>& done, int seconds = 40);

    std::string dir;
    ManualRunLoop loop;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<LVController> controller;
    std::unique_ptr<QWidget> root;
    std::unique_ptr<backend::BackendClient> client;
    std::unique_ptr<LVCosmoria> cosmoria;
    std::vector<std::string> log;
    // The calls' and the layout store's lines in the program's log.
    LogCatcher logged{"cosmoria layouts", [this](const std::string& line) { log.push_back(line); }};
    const BackendServer& server = BackendServer::shared();
};

}  // namespace lv::test
