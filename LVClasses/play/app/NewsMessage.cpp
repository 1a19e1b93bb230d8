/*
 * Fetches the single newest "News" record that has an ID, decides from its fields and the settings
 * whether to show it, and shows it at most once. newsMessage() starts the query. received() checks
 * success, use count, expiry, the shown-once flag and whether texts exist, then stores the link
 * and the flag and asks the presenter for an alert. alertViewClickedButton() opens the link for
 * the Show button. Callbacks capture self_, a shared pointer the destructor sets to null, so a
 * completion or alert answer arriving after destruction does nothing.
 */
#include "LVClasses/play/app/NewsMessage.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/defaults/UserDefaults.h"
#include "platform/localisation/Localisation.h"
#include "platform/log/Log.h"
#include "platform/urlopen/UrlOpen.h"

namespace lv {

using backend::Query;
using backend::Record;

NewsMessage::NewsMessage(Services services)
    : services_(std::move(services)), self_(std::make_shared<NewsMessage*>(this)) {}

NewsMessage::~NewsMessage() {
    *self_ = nullptr;
}

void NewsMessage::log(const std::string& line) const {
    logInfo("news", line);
}

void NewsMessage::newsMessage() {
    // Records without "ID" would come first in a descending order on PostgreSQL: only those with one.
    const Query query = Query("News").exists("ID").orderByDescending("ID").limit(1);
    services_.client->first(query, [self = self_](backend::Result<Record> result) {
        if (*self) (*self)->received(result);
    });
}

void NewsMessage::received(const backend::Result<Record>& result) {
    if (!result.ok()) {
        // No news yet is the usual state of a fresh backend, not a failure: nothing to say.
        if (result.error().kind != backend::Error::Kind::NotFound) log("The getFirstObject request failed.");
        return;
    }
    const Record& news = result.value();
    const backend::Date now = services_.now();
    const auto expire = news.date("expire");
    log("Successfully retrieved last News entry. Expire " +
        (expire ? backend::formatDate(*expire) : std::string("(null)")));

    const std::string flag = "News_" + news.objectId();
    const bool shown = services_.defaults->boolForKey(flag);
    const std::int64_t uses = services_.useCount();
    // The 64-bit count is clamped into 32 bits so it compares with "startMin"; a count of
    // 3000000000 becomes 2147483647.
    const std::int32_t useCount = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        uses, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    const std::int32_t startMin = news.int32("startMin").value_or(0);
    // The use count must be strictly greater than startMin: with startMin 5, a count of 5 shows
    // nothing and 6 shows the news. A missing startMin counts as 0.
    if (!(useCount > startMin) || !expire || !(now < *expire) || shown) return;

    const std::string code = localized("ISOCode");
    auto texts = [&news](const std::string& language) -> std::optional<std::pair<std::string, std::string>> {
        const auto title = news.string("title_" + language);
        const auto content = news.string("content_" + language);
        if (!title || !content || title->empty() || content->empty()) return std::nullopt;
        return std::make_pair(*title, *content);
    };
    // The device's language first, then English; each needs both a non-empty title and a non-empty
    // content.
    auto chosen = texts(code);
    if (!chosen) chosen = texts("en");
    if (!chosen) return;

    log("Not too late: " + news.string("title_en").value_or("(null)") + ", use count " +
        std::to_string(useCount));
    services_.client->trackEvent("News message");
    newsMessageURL_ = news.string("linkURL").value_or("");
    // The flag is saved and synchronized before the alert appears, so the news counts as shown
    // even if the alert is never answered.
    services_.defaults->setBool(flag, true);
    services_.defaults->synchronize();
    services_.alerts->showNewsAlert(chosen->first, chosen->second, localized("Cancel"), localized("Show"),
                                    [self = self_](const std::string& pressed) {
                                        if (*self) (*self)->alertViewClickedButton(pressed);
                                    });
}

void NewsMessage::alertViewClickedButton(const std::string& buttonTitle) {
    // Compared with the same localized title passed as the alert's other button.
    if (buttonTitle != localized("Show")) return;
    // The link comes from outside: only web pages are opened.
    const std::string scheme = urlScheme(newsMessageURL_);
    if (scheme != "http" && scheme != "https") return;
    if (canOpenURL(newsMessageURL_)) services_.openURL(newsMessageURL_);
}

}  // namespace lv
