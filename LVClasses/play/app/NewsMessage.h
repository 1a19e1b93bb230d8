#pragma once
// The news from the maker: at the end of start-up and at every return to the foreground, the newest
// "News" record (greatest "ID") is fetched and shown once, as an alert with a link, when the player
// has used the program more often than the record's "startMin" and the record has not expired. The
// record's object identifier names the shown-once flag "News_<id>" in the settings.
//
// Sound behaviour where the record is incomplete: a record without "expire" is never shown; a record
// without a title and content in the device's language uses the English ones, and without those
// neither it is not shown. Only http and https links are opened.
//
// Threads: main thread only. The fetch runs in the backend client; its completion comes back here.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/backend/BackendClient.h"

namespace lv {

class UserDefaults;

// The alert the news shows: title and message as plain text, a cancel button and one more button.
class NewsAlertPresenter {
public:
    virtual ~NewsAlertPresenter() = default;
    // pressed is called once with the title of the button that closed the alert.
    virtual void showNewsAlert(const std::string& title, const std::string& message,
                               const std::string& cancel, const std::string& other,
                               std::function<void(const std::string&)> pressed) = 0;
};

class NewsMessage {
public:
    struct Services {
        backend::BackendClient* client = nullptr;
        UserDefaults* defaults = nullptr;
        NewsAlertPresenter* alerts = nullptr;
        std::function<std::int64_t()> useCount;           // the uses the rating prompt counted
        std::function<backend::Date()> now;               // the current moment
        std::function<bool(const std::string&)> openURL;  // hands a link to the desktop
    };

    explicit NewsMessage(Services services);
    ~NewsMessage();

    // Starts the fetch and returns at once.
    void newsMessage();
    // The alert's answer: "Show" opens the link of the news shown last; any other button does nothing.
    void alertViewClickedButton(const std::string& buttonTitle);
    // The "linkURL" of the news shown last.
    const std::string& newsMessageURL() const { return newsMessageURL_; }

private:
    void received(const backend::Result<backend::Record>& result);
    void log(const std::string& line) const;

    Services services_;
    std::string newsMessageURL_;
    // Completions that arrive after this object is gone do nothing.
    std::shared_ptr<NewsMessage*> self_;
};

}  // namespace lv
