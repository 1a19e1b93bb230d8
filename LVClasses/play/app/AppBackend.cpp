/*
 * Builds the backend client and the news message in initialise() and forwards install records,
 * news checks and analytics to them; each forwarding call does nothing before initialise() has
 * run. The news message gets the client, the defaults, this object as its alert presenter, the use
 * count, a millisecond wall clock and a URL opener.
 */
#include "LVClasses/play/app/AppBackend.h"

#include <QLocale>
#include <chrono>

#include "platform/runloop/RunLoop.h"
#include "platform/ui/Sheets.h"
#include "platform/urlopen/UrlOpen.h"

namespace lv {

AppBackend::AppBackend(Services services) : services_(std::move(services)) {}

AppBackend::~AppBackend() = default;

void AppBackend::initialise(const BackendConfig& config) {
    // The news message keeps a raw pointer to the client, so it goes first; otherwise a second
    // initialise() would destroy the old client while the news message still held it.
    news_.reset();
    client_ = std::make_unique<backend::BackendClient>(config, *services_.loop);
    // The client writes its failure lines to the program's log itself, from whichever thread fails.
    news_ = std::make_unique<NewsMessage>(NewsMessage::Services{
        client_.get(), services_.defaults, this, services_.useCount,
        [] {
            return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
        },
        [](const std::string& url) { return openURL(url); }});
}

std::string AppBackend::versionText() {
    return std::string(LV_VERSION) + " (" + LV_BUILD + ")";
}

void AppBackend::writeNewInstall() {
    // Before initialise() there is no client and the first-start record is dropped, not queued.
    if (!client_) return;
    auto record = std::make_shared<backend::Record>("NewInstall");
    record->set("Language", QLocale::system().name().toStdString());
    record->set("version", versionText());
    client_->save(std::move(record));
}

void AppBackend::newsMessage() {
    if (news_) news_->newsMessage();
}

void AppBackend::trackEvent(const std::string& name) {
    if (client_) client_->trackEvent(name);
}

void AppBackend::showNewsAlert(const std::string& title, const std::string& message,
                               const std::string& cancel, const std::string& other,
                               std::function<void(const std::string&)> pressed) {
    // With no root view provider or no view yet, the alert is skipped and pressed is never called.
    QWidget* root = services_.rootView ? services_.rootView() : nullptr;
    if (!root) return;
    auto* alert = new ui::Alert(root, QString::fromStdString(title), QString::fromStdString(message));
    alert->setObjectName("NewsAlert");
    // Titles are copied into the callback so that a button index maps back to its title: 0 to
    // cancel, 1 to other, in the order they are added; any other index is ignored.
    const std::vector<std::string> titles = {cancel, other};
    alert->setCancelButtonIndex(alert->addButton(QString::fromStdString(cancel)));
    alert->addButton(QString::fromStdString(other));
    alert->setOnClicked([titles, pressed = std::move(pressed)](int index) {
        if (index >= 0 && index < static_cast<int>(titles.size()))
            pressed(titles[static_cast<std::size_t>(index)]);
    });
    alert->present(true);
}

}  // namespace lv
