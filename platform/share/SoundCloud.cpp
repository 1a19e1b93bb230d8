/*
 * Talks to SoundCloud over libcurl: a PKCE sign-in (a random state and code verifier, the
 * verifier's SHA-256 as challenge), the code's exchange and refresh for tokens, and a multipart
 * track upload. A loopback HTTP listener catches the browser's redirect with the code. Every
 * request shares commonOptions, and fromHttp turns a non-2xx answer into a SoundCloudResult
 * carrying the service's own words. The order of calls is SoundCloudAuthorization::begin, opening
 * url(), SoundCloudRedirectReceiver::waitForCode, exchangeCode with the same verifier, then
 * upload, which SoundCloudUpload runs on its own thread.
 */
#include "platform/share/SoundCloud.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

namespace lv {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Runs curl_global_init once however many threads arrive; the client, the authorization URL and
// the receiver call it before they use curl.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Deleter for unique_ptr, overloaded per curl handle type so one type serves easy handles, header
// lists and MIME trees.
struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// Percent-encodes text for a query or form value; gives an empty string when curl returns null.
std::string escape(CURL* curl, const std::string& text) {
    char* e = curl_easy_escape(curl, text.c_str(), static_cast<int>(text.size()));
    std::string out = e ? e : "";
    curl_free(e);
    return out;
}

// Base64url without padding: each 3 bytes become 4 characters, a last 1 byte becomes 2 and a last
// 2 bytes become 3.
std::string base64url(const unsigned char* data, size_t size) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    size_t i = 0;
    // i + 2 < size takes whole groups of three only; written as i < size - 2 it would wrap around
    // for a size under 2.
    for (; i + 2 < size; i += 3) {
        const unsigned v =
            static_cast<unsigned>(data[i]) << 16 | static_cast<unsigned>(data[i + 1]) << 8 | data[i + 2];
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    // The leftover bytes decide the tail: a 32-byte digest gives 10 groups (40 characters) plus 2
    // bytes left, so 43 characters.
    if (size - i == 1) {
        const unsigned v = static_cast<unsigned>(data[i]) << 16;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
    } else if (size - i == 2) {
        const unsigned v = static_cast<unsigned>(data[i]) << 16 | static_cast<unsigned>(data[i + 1]) << 8;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
    }
    return out;
}

// Loops over short reads of getrandom until bytes are filled; a failure throws. 16 bytes give 22
// characters, 48 give 64.
std::string randomText(size_t bytes) {
    std::vector<unsigned char> data(bytes);
    size_t got = 0;
    while (got < bytes) {
        const ssize_t n = getrandom(data.data() + got, bytes - got, 0);
        if (n < 0) throw std::runtime_error("no random source");
        got += static_cast<size_t>(n);
    }
    return base64url(data.data(), data.size());
}

// Fields stay empty and port stays 0 for a URL that curl cannot parse.
struct UrlParts {
    std::string scheme, host;
    int port = 0;
    std::string path;
};

// Port is read without asking for the scheme's default, so a URL that names none gives 0, which
// the receiver binds as any free port.
UrlParts parseUrl(const std::string& url) {
    UrlParts parts;
    CURLU* u = curl_url();
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        auto get = [u](CURLUPart what) {
            char* v = nullptr;
            std::string out;
            if (curl_url_get(u, what, &v, 0) == CURLUE_OK && v) out = v;
            curl_free(v);
            return out;
        };
        parts.scheme = get(CURLUPART_SCHEME);
        parts.host = get(CURLUPART_HOST);
        parts.path = get(CURLUPART_PATH);
        const std::string port = get(CURLUPART_PORT);
        parts.port = port.empty() ? 0 : std::atoi(port.c_str());
    }
    curl_url_cleanup(u);
    return parts;
}

// Accepts https to any host and plain http only to the loopback names; an unparsable or hostless
// URL fails on the empty host.
bool safeBase(const std::string& url) {
    const UrlParts p = parseUrl(url);
    if (p.host.empty()) return false;
    if (p.scheme == "https") return true;
    return p.scheme == "http" && (p.host == "127.0.0.1" || p.host == "localhost" || p.host == "[::1]");
}

// Drops every trailing slash, so a base of "…/" plus "/tracks" joins with exactly one slash.
std::string trimSlash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// Write callback for curl: appends each chunk to the std::string given as WRITEDATA; returning
// less than size * count would make curl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The service's own words from an error answer, when it gave any.
std::string serviceMessage(const std::string& body) {
    // Parses without exceptions: bad JSON yields a discarded value, which is no object, so an HTML
    // or empty body gives no message.
    const json j = json::parse(body, nullptr, false);
    if (!j.is_object()) return {};
    if (j.contains("errors") && j["errors"].is_array() && !j["errors"].empty()) {
        const json& e = j["errors"][0];
        if (e.is_object() && e.contains("error_message") && e["error_message"].is_string())
            return e["error_message"].get<std::string>();
    }
    // Tried after the errors array and in this order; the first string found wins.
    for (const char* key : {"error_description", "message", "error"})
        if (j.contains(key) && j[key].is_string()) return j[key].get<std::string>();
    return {};
}

// A 2xx answer only records its status; 401 and 403 become unauthorized and every other status,
// 3xx included since redirects are not followed, rejected.
SoundCloudResult fromHttp(long status, const std::string& body) {
    SoundCloudResult r;
    r.httpStatus = status;
    if (status >= 200 && status < 300) return r;
    const std::string said = serviceMessage(body);
    if (status == 401 || status == 403) {
        r.error = SoundCloudError::unauthorized;
        r.message = "SoundCloud did not accept the sign-in; please sign in again";
    } else {
        r.error = SoundCloudError::rejected;
        r.message = "SoundCloud refused the request (HTTP " + std::to_string(status) + ")";
    }
    if (!said.empty()) r.message += ": " + said;
    return r;
}

SoundCloudResult failure(SoundCloudError error, std::string message) {
    SoundCloudResult r;
    r.error = error;
    r.message = std::move(message);
    return r;
}

// Settings common to every request: no redirects (the Authorization header stays with its host),
// only http(s), bounded connection time.
void commonOptions(CURL* curl, char* errorBuffer) {
    // errorBuffer must outlive the transfer, as curl writes its detail there during
    // curl_easy_perform.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    // Keeps curl from using signals for its timeouts, as requests run on threads other than the
    // main one.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Lunavel");
}

// Handed to onProgress through XFERINFODATA; cancel may be null, and progress points at a function
// that may be empty.
struct ProgressContext {
    const SoundCloudClient::Progress* progress;
    const std::atomic<bool>* cancel;
};

// Nonzero aborts the transfer with CURLE_ABORTED_BY_CALLBACK, which upload reports as cancelled;
// progress is called only once curl knows a total above 0.
int onProgress(void* p, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
    auto* ctx = static_cast<ProgressContext*>(p);
    if (ctx->cancel && ctx->cancel->load()) return 1;
    if (ctx->progress && *ctx->progress && ultotal > 0) (*ctx->progress)(ulnow, ultotal);
    return 0;
}

// Only .m4a and .wav get an audio type; any other extension, or none, goes as generic bytes.
const char* contentTypeFor(const fs::path& name) {
    const std::string ext = name.extension().string();
    if (ext == ".m4a") return "audio/mp4";
    if (ext == ".wav") return "audio/wav";
    return "application/octet-stream";
}

}  // namespace

// Copies the settings and overrides each field whose variable is set and not empty; an empty
// variable keeps the value given.
SoundCloudSettings SoundCloudSettings::withEnvironment() const {
    SoundCloudSettings s = *this;
    auto take = [](const char* name, std::string& into) {
        const char* v = std::getenv(name);
        if (v && *v) into = v;
    };
    take("LUNAVEL_SOUNDCLOUD_CLIENT_ID", s.clientId);
    take("LUNAVEL_SOUNDCLOUD_CLIENT_SECRET", s.clientSecret);
    take("LUNAVEL_SOUNDCLOUD_API_URL", s.apiBaseUrl);
    take("LUNAVEL_SOUNDCLOUD_AUTH_URL", s.authBaseUrl);
    take("LUNAVEL_SOUNDCLOUD_REDIRECT_URI", s.redirectUri);
    return s;
}

// Both bases must pass safeBase; redirectUri is not checked here.
bool SoundCloudSettings::usable() const {
    return !clientId.empty() && !clientSecret.empty() && safeBase(apiBaseUrl) && safeBase(authBaseUrl);
}

// state is matched by waitForCode against the redirect; the verifier stays with the caller for
// exchangeCode, and only its challenge goes in the URL.
SoundCloudAuthorization SoundCloudAuthorization::begin() {
    SoundCloudAuthorization a;
    a.state = randomText(16);
    a.codeVerifier = randomText(48);  // 64 characters of the unreserved set
    a.codeChallenge = challengeFor(a.codeVerifier);
    return a;
}

// S256 challenge: the base64url of the SHA-256 of the verifier's bytes, 43 characters for the
// 32-byte digest.
std::string SoundCloudAuthorization::challengeFor(const std::string& codeVerifier) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(codeVerifier.data()), codeVerifier.size(), digest.data());
    return base64url(digest.data(), digest.size());
}

// Each value is escaped with a throwaway curl handle, including state and challenge, whose
// base64url characters pass through unchanged.
std::string SoundCloudAuthorization::url(const SoundCloudSettings& settings) const {
    globalInit();
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    return trimSlash(settings.authBaseUrl) + "/authorize?client_id=" + escape(curl.get(), settings.clientId) +
           "&redirect_uri=" + escape(curl.get(), settings.redirectUri) + "&response_type=code" +
           "&code_challenge=" + escape(curl.get(), codeChallenge) + "&code_challenge_method=S256" +
           "&state=" + escape(curl.get(), state);
}

// Sets curl up once, so the methods below can call curl_easy_init directly.
SoundCloudClient::SoundCloudClient(SoundCloudSettings settings) : settings_(std::move(settings)) {
    globalInit();
}

// This handle serves only escape(); tokenRequest makes its own for the request.
SoundCloudResult SoundCloudClient::exchangeCode(const std::string& code, const std::string& codeVerifier,
                                                SoundCloudToken& token) const {
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    const std::string form =
        "grant_type=authorization_code&client_id=" + escape(curl.get(), settings_.clientId) +
        "&client_secret=" + escape(curl.get(), settings_.clientSecret) +
        "&redirect_uri=" + escape(curl.get(), settings_.redirectUri) +
        "&code_verifier=" + escape(curl.get(), codeVerifier) + "&code=" + escape(curl.get(), code);
    return tokenRequest(form, token);
}

SoundCloudResult SoundCloudClient::refresh(const std::string& refreshToken, SoundCloudToken& token) const {
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    const std::string form = "grant_type=refresh_token&client_id=" + escape(curl.get(), settings_.clientId) +
                             "&client_secret=" + escape(curl.get(), settings_.clientSecret) +
                             "&refresh_token=" + escape(curl.get(), refreshToken);
    return tokenRequest(form, token);
}

// exchangeCode and refresh both end here: POST the form to the auth base's /oauth/token and fill
// token from the JSON answer. token is written only after every check has passed.
SoundCloudResult SoundCloudClient::tokenRequest(const std::string& form, SoundCloudToken& token) const {
    if (!settings_.usable()) return failure(SoundCloudError::notConfigured, "SoundCloud is not set up");
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    std::unique_ptr<curl_slist, CurlFree> headers(
        curl_slist_append(nullptr, "Accept: application/json; charset=utf-8"));
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string body;
    const std::string url = trimSlash(settings_.authBaseUrl) + "/oauth/token";
    commonOptions(curl.get(), errorBuffer);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    // form must stay alive through the perform, since POSTFIELDS has curl read the caller's
    // buffer.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, form.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK)
        return failure(SoundCloudError::network, std::string("cannot reach SoundCloud: ") +
                                                     (*errorBuffer ? errorBuffer : curl_easy_strerror(code)));
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    SoundCloudResult r = fromHttp(status, body);
    // A refused code or refresh token is a sign-in to do again.
    if (r.error == SoundCloudError::rejected && status == 400) r.error = SoundCloudError::unauthorized;
    if (!r.ok()) return r;
    const json j = json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("access_token") || !j["access_token"].is_string())
        return failure(SoundCloudError::badResponse, "SoundCloud answered the sign-in in an unknown form");
    token.accessToken = j["access_token"].get<std::string>();
    token.refreshToken = j.value("refresh_token", std::string());
    // refresh_token and expires_in are optional, giving an empty string and 0 seconds when
    // missing; expires_in must be an integer, so 3600.0 also gives 0.
    token.expiresIn = std::chrono::seconds(j.contains("expires_in") && j["expires_in"].is_number_integer()
                                               ? j["expires_in"].get<long long>()
                                               : 0);
    return r;
}

// Checks run before any network work: cancel, the API base, a token, a readable file. Then a
// multipart POST to the API base's /tracks carries title, sharing and the file, and track is
// filled only from a 2xx answer with an integer id.
SoundCloudResult SoundCloudClient::upload(const SoundCloudToken& token,
                                          const SoundCloudUploadRequest& request, SoundCloudTrack& track,
                                          const Progress& progress, const std::atomic<bool>* cancel) const {
    if (cancel && cancel->load()) return failure(SoundCloudError::cancelled, "cancelled");
    if (!safeBase(settings_.apiBaseUrl))
        return failure(SoundCloudError::notConfigured, "SoundCloud is not set up");
    if (token.accessToken.empty())
        return failure(SoundCloudError::unauthorized, "not signed in to SoundCloud");
    std::error_code ec;
    // is_regular_file says nothing of permissions; access(R_OK) catches a file that exists but
    // cannot be read.
    if (!fs::is_regular_file(request.filePath, ec) || access(request.filePath.c_str(), R_OK) != 0)
        return failure(SoundCloudError::fileMissing, "the recording to upload cannot be read");

    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    std::unique_ptr<curl_mime, CurlFree> mime(curl_mime_init(curl.get()));
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, "track[title]");
    curl_mime_data(part, request.title.c_str(), CURL_ZERO_TERMINATED);
    part = curl_mime_addpart(mime.get());
    curl_mime_name(part, "track[sharing]");
    curl_mime_data(part, request.isPrivate ? "private" : "public", CURL_ZERO_TERMINATED);
    part = curl_mime_addpart(mime.get());
    curl_mime_name(part, "track[asset_data]");
    // The file is read during the perform; a read failure there comes back as CURLE_READ_ERROR
    // below.
    if (curl_mime_filedata(part, request.filePath.c_str()) != CURLE_OK)
        return failure(SoundCloudError::fileMissing, "the recording to upload cannot be read");
    // fileName, when given, names the file for the service, else the path does; filename() strips
    // folders, so "a/b.m4a" sends "b.m4a", and its extension picks the content type.
    const fs::path name = request.fileName.empty() ? fs::path(request.filePath).filename()
                                                   : fs::path(request.fileName).filename();
    curl_mime_filename(part, name.string().c_str());
    curl_mime_type(part, contentTypeFor(name));

    // "Expect:" drops the 100-continue round trip that curl would otherwise make before the body.
    const std::string authorization = "Authorization: OAuth " + token.accessToken;
    curl_slist* list = curl_slist_append(nullptr, authorization.c_str());
    list = curl_slist_append(list, "Accept: application/json; charset=utf-8");
    list = curl_slist_append(list, "Expect:");
    std::unique_ptr<curl_slist, CurlFree> headers(list);

    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string body;
    // context lives on this frame for the whole perform, so onProgress's pointers stay valid.
    ProgressContext context{&progress, cancel};
    const std::string url = trimSlash(settings_.apiBaseUrl) + "/tracks";
    commonOptions(curl.get(), errorBuffer);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, mime.get());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    // NOPROGRESS 0 is what makes curl call onProgress, and so what lets cancel stop an upload
    // midway.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &context);
    // A stalled upload (under 1 byte/s for a minute) is a broken connection.
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);

    // Order matters: an abort from the progress callback is a cancel, a read error is the file,
    // anything else is the network.
    const CURLcode code = curl_easy_perform(curl.get());
    if (code == CURLE_ABORTED_BY_CALLBACK) return failure(SoundCloudError::cancelled, "cancelled");
    if (code == CURLE_READ_ERROR)
        return failure(SoundCloudError::fileMissing, "the recording could not be read");
    if (code != CURLE_OK)
        return failure(SoundCloudError::network, std::string("the upload to SoundCloud broke off: ") +
                                                     (*errorBuffer ? errorBuffer : curl_easy_strerror(code)));
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    SoundCloudResult r = fromHttp(status, body);
    if (!r.ok()) return r;
    const json j = json::parse(body, nullptr, false);
    // A 2xx answer without an integer id counts as unknown, and track stays untouched.
    if (!j.is_object() || !j.contains("id") || !j["id"].is_number_integer())
        return failure(SoundCloudError::badResponse, "SoundCloud answered the upload in an unknown form");
    track.id = j["id"].get<std::int64_t>();
    // A field that is absent or not a string becomes empty rather than failing the upload.
    auto text = [&j](const char* key) {
        return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
    };
    track.title = text("title");
    track.permalinkUrl = text("permalink_url");
    track.sharing = text("sharing");
    return r;
}

// Cancels before joining, so the upload, which watches cancel_, can stop early; completion may
// still run on that thread during the join.
SoundCloudUpload::~SoundCloudUpload() {
    cancel();
    if (thread_.joinable()) thread_.join();
}

void SoundCloudUpload::start(const SoundCloudClient& client, SoundCloudToken token,
                             SoundCloudUploadRequest request, SoundCloudClient::Progress progress,
                             Completion completion) {
    // One upload per object: a start while a thread exists, even one finished but not joined, is
    // ignored and its completion never runs.
    if (thread_.joinable()) return;
    // Captures this only for cancel_; client, token, request and the callbacks are held by the
    // thread itself.
    thread_ = std::thread([this, client, token = std::move(token), request = std::move(request),
                           progress = std::move(progress), completion = std::move(completion)] {
        SoundCloudTrack track;
        const SoundCloudResult result = client.upload(token, request, track, progress, &cancel_);
        // completion runs on the upload thread, not the main thread.
        if (completion) completion(result, track);
    });
}

// --- the redirect after sign-in ----------------------------------------------------------------------

namespace {

// Finds key's value in a query such as "a=1&b=2": the first pair with that key wins, '+' turns
// into a space before percent-decoding, and a missing key gives an empty string. For
// "code=a%2Bb&state=x", "code" gives "a+b".
std::string queryValue(const std::string& query, const std::string& key) {
    size_t start = 0;
    while (start <= query.size()) {
        const size_t end = query.find('&', start);
        const std::string pair =
            query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t eq = pair.find('=');
        // Needs the '=': with eq at npos, substr(0, eq) is the whole pair, so a bare "state" would
        // otherwise match.
        if (pair.substr(0, eq) == key && eq != std::string::npos) {
            std::string raw = pair.substr(eq + 1);
            for (char& c : raw)
                if (c == '+') c = ' ';
            int n = 0;
            // n is the decoded length, so the result keeps any zero bytes the escapes produce.
            char* d = curl_easy_unescape(nullptr, raw.c_str(), static_cast<int>(raw.size()), &n);
            std::string out = d ? std::string(d, static_cast<size_t>(n)) : std::string();
            curl_free(d);
            return out;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

// Writes a whole HTTP/1.1 reply with Connection: close; any status other than 200 is labelled Not
// Found, the only other status it is given.
void answer(int fd, int status, const char* text) {
    const std::string page =
        std::string("<!doctype html><meta charset=utf-8><title>Lunavel</title><p>") + text;
    const std::string reply =
        "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
        "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(page.size()) +
        "\r\nConnection: close\r\n\r\n" + page;
    // MSG_NOSIGNAL keeps a browser that already hung up from raising SIGPIPE; a short or failed
    // send changes nothing in the result.
    const ssize_t ignored = send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    (void)ignored;
}

}  // namespace

// Listens on IPv4 loopback at the redirect URI's port; port 0 lets the system choose, and
// getsockname reads the chosen one into port_. Any failure leaves fd_ at -1, which waitForCode
// reports.
SoundCloudRedirectReceiver::SoundCloudRedirectReceiver(const std::string& redirectUri) {
    globalInit();
    const UrlParts url = parseUrl(redirectUri);
    // A URI with no path is matched against requests for "/".
    path_ = url.path.empty() ? "/" : url.path;
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    const int yes = 1;
    // Lets a fixed port be bound again soon after an earlier receiver closed it.
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(url.port));
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    port_ = ntohs(addr.sin_port);
}

SoundCloudRedirectReceiver::~SoundCloudRedirectReceiver() {
    if (fd_ >= 0) close(fd_);
}

// Accepts one connection at a time until a GET to path_ carries expectedState, the deadline passes
// or cancel is set; any other request gets a 404 and the wait goes on.
SoundCloudResult SoundCloudRedirectReceiver::waitForCode(const std::string& expectedState,
                                                         std::chrono::milliseconds timeout, std::string& code,
                                                         const std::atomic<bool>* cancel) {
    if (fd_ < 0) return failure(SoundCloudError::network, "cannot listen for the sign-in's answer");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (cancel && cancel->load()) return failure(SoundCloudError::cancelled, "cancelled");
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return failure(SoundCloudError::cancelled, "the sign-in was not finished in time");
        pollfd p{fd_, POLLIN, 0};
        // Polls in slices of at most 200 ms so cancel and the deadline are seen within that; with
        // 50 ms left it polls 50 ms.
        if (poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 200))) <= 0) continue;
        const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept just goes round again.
        if (client < 0) continue;
        // Read the request line (the browser sends it at once; a bounded wait for a slow one).
        std::string request;
        char buffer[2048];
        // Reads until a CRLF arrives, 8192 bytes or more are in, 2 s pass without data or the peer
        // closes; only the request line is used.
        while (request.find("\r\n") == std::string::npos && request.size() < 8192) {
            pollfd c{client, POLLIN, 0};
            if (poll(&c, 1, 2000) <= 0) break;
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
        }
        const size_t lineEnd = request.find("\r\n");
        // Without a CRLF, substr(0, npos) takes everything read.
        const std::string line = request.substr(0, lineEnd);
        const size_t s1 = line.find(' ');
        // The target lies between the first two spaces: "GET /cb?code=x&state=y HTTP/1.1" gives
        // path "/cb" and query "code=x&state=y".
        const size_t s2 = line.find(' ', s1 == std::string::npos ? 0 : s1 + 1);
        const std::string target =
            s1 == std::string::npos || s2 == std::string::npos ? "" : line.substr(s1 + 1, s2 - s1 - 1);
        const size_t q = target.find('?');
        const std::string path = target.substr(0, q);
        const std::string query = q == std::string::npos ? "" : target.substr(q + 1);
        // The state is checked before the error, so an error answer ends the wait only when it
        // carries this sign-in's state.
        if (line.rfind("GET ", 0) != 0 || path != path_ || queryValue(query, "state") != expectedState) {
            answer(client, 404, "Not found.");
            close(client);
            continue;
        }
        // Any non-empty error parameter ends the wait as cancelled.
        if (!queryValue(query, "error").empty()) {
            answer(client, 200, "Signing in to SoundCloud was cancelled. You can close this page.");
            close(client);
            return failure(SoundCloudError::cancelled, "signing in to SoundCloud was cancelled");
        }
        code = queryValue(query, "code");
        answer(client, 200, "Signed in to SoundCloud. You can close this page and return to Lunavel.");
        close(client);
        // The browser gets the success page even without a code; only the caller hears of it.
        if (code.empty()) return failure(SoundCloudError::badResponse, "the sign-in's answer has no code");
        // A default result, as fromHttp gives for a 2xx answer; code now holds the value for
        // exchangeCode.
        return {};
    }
}

}  // namespace lv
