#pragma once
// The online backend as the app shell uses it: the REST client, made at start-up step one from the
// settings file or the environment; the "NewInstall" record of a first start; the news message with
// its alert from the screen kit; analytics events.
//
// Threads: main thread only.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "LVClasses/play/app/NewsMessage.h"
#include "LVClasses/play/app/ShellServices.h"
#include "platform/backend/BackendClient.h"

namespace lv {

class RunLoop;
class UserDefaults;

class AppBackend final : public LVBackendServices, private NewsAlertPresenter {
public:
    struct Services {
        UserDefaults* defaults = nullptr;
        RunLoop* loop = nullptr;                 // where completions run
        std::function<std::int64_t()> useCount;  // the rating prompt's count of uses
        std::function<QWidget*()> rootView;      // where the news alert appears
    };
    explicit AppBackend(Services services);
    ~AppBackend() override;

    void initialise(const BackendConfig& config) override;
    void writeNewInstall() override;
    void newsMessage() override;
    void trackEvent(const std::string& name) override;

    // The client; null before initialise().
    backend::BackendClient* client() const { return client_.get(); }
    NewsMessage* news() const { return news_.get(); }

    // The "version" of the "NewInstall" record: "<version> (<build>)".
    static std::string versionText();

private:
    void showNewsAlert(const std::string& title, const std::string& message, const std::string& cancel,
                       const std::string& other, std::function<void(const std::string&)> pressed) override;

    Services services_;
    std::unique_ptr<backend::BackendClient> client_;
    std::unique_ptr<NewsMessage> news_;
};

}  // namespace lv
