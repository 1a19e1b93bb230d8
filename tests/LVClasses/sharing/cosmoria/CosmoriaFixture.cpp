/*
 * Builds each online-library test's world: a Qt application with instant transitions, a temporary
 * folder for documents and defaults, a controller with one layout slot, a 1024×768 root view, and
 * a backend client and LVCosmoria driven by the fixture's manual loop. The destructor tears these
 * down in the reverse order before deleting the folder. Helpers make layouts, seed and query
 * "Padlayout" records on the shared test server with the master key, and read the overlays showing
 * on the root view.
 */
#include "tests/LVClasses/sharing/cosmoria/CosmoriaFixture.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>

#include <filesystem>
#include <random>

#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/core/LVShareKeys.h"
#include "platform/ui/Look.h"
#include "tests/support/QtApplication.h"
#include "tests/support/RunLoopPump.h"

namespace lv::test {

backend::BackendConfig downServer(backend::BackendConfig config) {
    // A port the system just handed out and took back: nothing listens there.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    // Only the server address changes. Every other field of the given config is kept.
    config.server = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/parse";
    return config;
}

CosmoriaFixture::CosmoriaFixture() {
    application<QApplication>();
    // Zero-length transitions let overlays appear and vanish without waiting on animation time.
    ui::setTransitionDuration(std::chrono::milliseconds(0));
    char tmpl[] = "/tmp/lv-cosmoria-XXXXXX";
    dir = ::mkdtemp(tmpl);
    ::setenv("LV_DOCUMENTS_DIR", (dir + "/documents").c_str(), 1);
    // The loop becomes the main run loop before any object that may schedule work on it is
    // created.
    RunLoop::setMain(&loop);
    defaults = std::make_unique<UserDefaults>(dir + "/defaults.plist");
    controller = std::make_unique<LVController>(*defaults, loop);
    controller->playController().setPadlayouts({makeLayout("Slot")});
    controller->playController().setCurrentPadlayout(0);
    root = std::make_unique<QWidget>();
    root->resize(1024, 768);
    client = std::make_unique<backend::BackendClient>(server.config(), loop);
    // The root is handed over as a lambda, so LVCosmoria reads the current root each time it needs
    // one.
    cosmoria = std::make_unique<LVCosmoria>(
        *controller, *client, [this] { return root.get(); }, loop);
}

CosmoriaFixture::~CosmoriaFixture() {
    // LVCosmoria goes first because it refers to the controller, client and root. The main loop is
    // cleared before the loop member itself is destroyed.
    cosmoria.reset();
    client.reset();
    root.reset();
    controller.reset();
    defaults.reset();
    RunLoop::setMain(nullptr);
    std::filesystem::remove_all(dir);
}

std::shared_ptr<LVPadlayout> CosmoriaFixture::makeLayout(const std::string& name, float firstMidi) {
    auto layout = std::make_shared<LVPadlayout>();
    layout->setName(name);
    layout->setObjectID(LVController::createUUID());
    auto pads = std::make_shared<PadList>();
    // This gives pads centred at (300, 384) and (700, 384) with radius 120. With the default
    // firstMidi the notes are 60 and 61.
    for (int i = 0; i < 2; ++i) {
        auto pad = std::make_shared<LVPad>();
        pad->setCenter({300.0 + 400 * i, 384});
        pad->setRadius(120);
        pad->setMidi(firstMidi + static_cast<float>(i));
        pads->push_back(pad);
    }
    layout->setPads(pads);
    layout->setEditable(true);
    layout->setIsCustom(true);
    return layout;
}

nlohmann::json CosmoriaFixture::recordsWithID(const std::string& id) const {
    const std::string where = backend::Query("Padlayout").equalTo("ID", backend::Value(id)).parameters();
    return server.masterCall("GET", "/classes/Padlayout?" + where)["results"];
}

std::string CosmoriaFixture::seed(const std::string& id, nlohmann::json fields) const {
    fields["ID"] = id;
    return server.createRecord("Padlayout", fields);
}

std::string CosmoriaFixture::seedShared(const std::string& id, nlohmann::json fields) const {
    // random_device yields 32-bit values and 2^32 is a multiple of 64, so each of the 32
    // characters is drawn evenly from the 64 symbols.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::random_device random;
    std::string key;
    for (int i = 0; i < 32; ++i) key += alphabet[random() % 64];
    fields[LVCosmoria::kWriteKey] = key;
    // The key is kept locally before the record is seeded, which makes this installation the
    // record's owner.
    EXPECT_TRUE(shareKeys::store(id, key));
    return seed(id, std::move(fields));
}

std::vector<std::string> CosmoriaFixture::overlays() const {
    std::vector<std::string> texts;
    // The overlay has no meta-object of its own, so Qt's child search cannot tell it apart.
    for (auto* child : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (auto* hud = dynamic_cast<ui::Hud*>(child); hud && hud->isShowing())
            texts.push_back(hud->label()->text().toStdString());
    return texts;
}

bool CosmoriaFixture::pump(const std::function<bool()>& done, int seconds) {
    // Returns false if done is still false after the given number of seconds.
    return pumpUntil(loop, done, std::chrono::seconds(seconds));
}

}  // namespace lv::test
