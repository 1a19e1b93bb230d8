/*
 * Reads links.json into a Links value, keeping each field's built-in value unless the file holds a
 * string under that field's key that passes the field's check. load asks files::readFile for at
 * most kMaxFile bytes and parses them without exceptions; bad JSON gives a discarded value, which
 * is not an object, so the defaults come back. It then calls take once per key with a check
 * function. The videos array fills at most the four slots. shared() loads on its first call and
 * returns the same value afterwards.
 */
#include "LVClasses/play/Links.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "platform/files/Files.h"

namespace lv {

namespace {

// The read limit for links.json, 64 KiB; kMaxValue caps each web or mail value at 512 characters.
constexpr std::size_t kMaxFile = 64 * 1024;
constexpr std::size_t kMaxValue = 512;

// Only visible ASCII 0x21 to 0x7e passes, so spaces, control bytes and any UTF-8 byte (0x80 and
// up) reject the whole value.
bool printable(const std::string& s) {
    return !s.empty() && s.size() <= kMaxValue &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; });
}

bool web(const std::string& s, bool httpAllowed) {
    return printable(s) && (s.rfind("https://", 0) == 0 || (httpAllowed && s.rfind("http://", 0) == 0));
}

// Between 1 and 64 characters; digitsOnly accepts 0-9 only, otherwise letters, digits, '-' and
// '_'.
bool token(const std::string& s, bool digitsOnly) {
    return !s.empty() && s.size() <= 64 && std::all_of(s.begin(), s.end(), [digitsOnly](unsigned char c) {
        return digitsOnly ? std::isdigit(c) != 0 : (std::isalnum(c) != 0 || c == '-' || c == '_');
    });
}

// A host name with an optional port and nothing else: the video host goes into the player's HTML
// document, where a quote or an angle bracket would end the frame's address and add markup of its own.
bool plainHost(const std::string& s) {
    // Splits at the first colon; with no colon the port is taken as "1" so the port tests pass.
    // "host:8443" gives host "host" and port "8443"; "a:b:1" gives port "b:1", which fails the
    // digit test, and "host:" gives an empty port.
    const auto colon = s.find(':');
    const std::string host = s.substr(0, colon);
    const std::string port = colon == std::string::npos ? "1" : s.substr(colon + 1);
    return !host.empty() && !port.empty() && port.size() <= 5 &&
           std::all_of(host.begin(), host.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0 || c == '.' || c == '-'; }) &&
           std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Needs an '@' that is neither first nor last, and none of ?&#/: anywhere, so the address cannot
// add its own query or path to the mailto link that feedbackMail builds.
bool mailAddress(const std::string& s) {
    const auto at = s.find('@');
    return printable(s) && at != std::string::npos && at > 0 && at + 1 < s.size() &&
           s.find_first_of("?&#/:") == std::string::npos;
}

// A missing key, a non-string value or a failed check leaves into untouched. ok is a plain
// function pointer, which is why load turns its captureless lambdas into one with unary +.
void take(const nlohmann::json& j, const char* key, std::string& into, bool (*ok)(const std::string&)) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return;
    const std::string value = it->get<std::string>();
    if (ok(value)) into = value;
}

}  // namespace

Links Links::load(const std::string& path) {
    Links links;
    const auto bytes = files::readFile(path, kMaxFile);
    if (!bytes) return links;
    const nlohmann::json j = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!j.is_object()) return links;
    // The forum may be http or https; the other web fields go through secure, https only.
    auto maker = [](const std::string& s) { return web(s, true); };
    auto secure = [](const std::string& s) { return web(s, false); };
    take(j, "forum", links.forum, +maker);
    take(j, "facebook", links.facebook, +secure);
    take(
        j, "twitterId", links.twitterId, +[](const std::string& s) { return token(s, true); });
    take(j, "twitterProfile", links.twitterProfile, +secure);
    take(j, "contact", links.contact, +mailAddress);
    take(j, "storeReview", links.storeReview, +secure);
    // The credit is only length-checked (1 to 80 characters); any content passes.
    take(
        j, "credit", links.credit, +[](const std::string& s) { return !s.empty() && s.size() <= 80; });
    take(
        j, "videoHost", links.videoHost,
        +[](const std::string& s) { return web(s, false) && plainHost(s.substr(8)); });
    auto videos = j.find("videos");
    if (videos != j.end() && videos->is_array()) {
        // Stops at the shorter of the four slots and the file's array; extra entries are ignored,
        // and an invalid entry keeps only that slot's default without shifting the later ones.
        for (std::size_t i = 0; i < links.videos.size() && i < videos->size(); ++i) {
            const auto& v = (*videos)[i];
            if (v.is_string() && token(v.get<std::string>(), false)) links.videos[i] = v.get<std::string>();
        }
    }
    return links;
}

const Links& Links::shared() {
    // A function-local static is initialized once, thread-safely, on the first call; changes to
    // the file after that are not seen.
    static const Links links = load(files::resourcesPath() + "/links.json");
    return links;
}

}  // namespace lv
