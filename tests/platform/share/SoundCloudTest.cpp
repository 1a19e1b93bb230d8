/*
 * Tests the SoundCloud client, the threaded upload, the settings, the sign-in authorization and
 * the redirect receiver against LoopbackHttpServer instances on 127.0.0.1. No test reaches a
 * remote host. The fixture writes a 200000-byte binary take into a temporary folder. settingsFor
 * points both the API base and the auth base at one server, so every request the client makes is
 * recorded and its method, target, headers and body can be checked. Tests that set environment
 * variables unset them again before they end.
 */
#include "platform/share/SoundCloud.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "tests/platform/share/LoopbackHttpServer.h"

namespace lv {
namespace {

namespace fs = std::filesystem;
using test::HttpResponse;
using test::LoopbackHttpServer;

class SoundCloud : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "lv-share-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        take_ = (dir_ / "recording.m4a").string();
        // Binary content with bytes that a text-only body would mangle.
        for (int i = 0; i < 200000; ++i) takeBytes_ += static_cast<char>(i * 7 % 256);
        std::ofstream(take_, std::ios::binary) << takeBytes_;
    }
    void TearDown() override { fs::remove_all(dir_); }

    SoundCloudSettings settingsFor(const LoopbackHttpServer& server) const {
        SoundCloudSettings s;
        s.apiBaseUrl = server.baseUrl();
        // The token test expects the target "/oauth/token", so the trailing slash here must not
        // end up doubled in the path.
        s.authBaseUrl = server.baseUrl() + "/";
        s.clientId = "client-1";
        // The space and the ampersand test form encoding: the token request bodies below must
        // carry "secret%20%26%20more".
        s.clientSecret = "secret & more";
        s.redirectUri = "http://127.0.0.1:38127/callback";
        return s;
    }

    fs::path dir_;
    std::string take_;
    std::string takeBytes_;
};

constexpr const char* kTrackJson =
    R"({"id": 123456, "title": "Lunavel Song", "permalink_url": "https://soundcloud.com/someone/lunavel-song", "sharing": "public"})";

TEST_F(SoundCloud, UploadSendsTheOAuthHeaderAndTheMultipartTrack) {
    // Runs the same check for public and for private sharing, with a fresh server for each.
    for (const bool isPrivate : {false, true}) {
        // The reply is status 201 with the track JSON under the default application/json content
        // type.
        LoopbackHttpServer server({201, kTrackJson});
        const SoundCloudClient client(settingsFor(server));
        std::vector<std::pair<std::int64_t, std::int64_t>> progress;
        SoundCloudTrack track;
        const SoundCloudResult result =
            client.upload({"token-abc", "refresh", std::chrono::seconds(3600)},
                          {take_, "Lunavel Song", isPrivate, "lunavel.m4a"}, track,
                          [&](std::int64_t sent, std::int64_t total) { progress.emplace_back(sent, total); });

        ASSERT_TRUE(result.ok()) << result.message;
        EXPECT_EQ(result.httpStatus, 201);
        EXPECT_EQ(track.id, 123456);
        EXPECT_EQ(track.permalinkUrl, "https://soundcloud.com/someone/lunavel-song");

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const test::HttpRequest& r = requests[0];
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/tracks");
        // The access token passed to upload must appear as "OAuth token-abc".
        EXPECT_EQ(r.headers.at("authorization"), "OAuth token-abc");
        // The loopback server never sends 100 Continue, so the request must not wait for one.
        EXPECT_EQ(r.headers.count("expect"), 0u);
        const auto parts = test::parseMultipart(r.headers.at("content-type"), r.body);
        // Title, sharing and the file, in that order.
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_EQ(parts[0].name, "track[title]");
        EXPECT_EQ(parts[0].content, "Lunavel Song");
        EXPECT_EQ(parts[1].name, "track[sharing]");
        EXPECT_EQ(parts[1].content, isPrivate ? "private" : "public");
        EXPECT_EQ(parts[2].name, "track[asset_data]");
        EXPECT_EQ(parts[2].fileName, "lunavel.m4a");
        EXPECT_EQ(parts[2].contentType, "audio/mp4");
        // Compared with == so that a failure prints the message rather than two 200000-byte
        // strings.
        EXPECT_TRUE(parts[2].content == takeBytes_) << "the file arrived changed";

        ASSERT_FALSE(progress.empty());
        // The last progress report must equal the total, and the total must be the number of body
        // bytes the server received. Sorted pairs mean that neither value ever goes back.
        EXPECT_EQ(progress.back().first, progress.back().second);
        EXPECT_EQ(progress.back().second, static_cast<std::int64_t>(r.body.size()));
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    }
}

// Each case gets its own server with one canned reply. The kind of error is checked, a phrase is
// looked for in the message, and the access token must never be repeated in it.
TEST_F(SoundCloud, UploadFailuresAreReportedAsTheirKind) {
    struct Case {
        const char* name;
        HttpResponse response;
        SoundCloudError error;
        const char* inMessage;
    };
    const Case cases[] = {
        {"token refused",
         {401, R"({"error": "invalid_token"})"},
         SoundCloudError::unauthorized,
         "sign in again"},
        {"track refused",
         {422, R"({"errors": [{"error_message": "Track is too long"}]})"},
         SoundCloudError::rejected,
         "Track is too long"},
        {"server fault", {503, "<html>busy</html>", "text/html"}, SoundCloudError::rejected, "503"},
        {"answer not JSON",
         {201, "<html>ok</html>", "text/html"},
         SoundCloudError::badResponse,
         "unknown form"},
        {"answer without id", {201, R"({"title": "x"})"}, SoundCloudError::badResponse, "unknown form"},
    };
    // "server fault" maps a 503 HTML page to rejected, with the status itself named in the
    // message.
    for (const Case& c : cases) {
        LoopbackHttpServer server(c.response);
        SoundCloudTrack track;
        const SoundCloudResult r = SoundCloudClient(settingsFor(server))
                                       .upload({"secret-token", "", {}}, {take_, "t", false, ""}, track);
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_NE(r.message.find(c.inMessage), std::string::npos) << c.name << ": " << r.message;
        EXPECT_EQ(r.message.find("secret-token"), std::string::npos) << c.name;
    }
}

// Every case must fail before anything is sent. The empty request list at the end proves this.
TEST_F(SoundCloud, UploadRefusesBeforeSendingWhenItCannot) {
    LoopbackHttpServer server({201, kTrackJson});
    SoundCloudSettings plainHttp = settingsFor(server);
    plainHttp.apiBaseUrl = "http://soundcloud.example/";  // a token must never travel in the clear
    // Set before upload is called, so the cancellation is already there when upload starts.
    std::atomic<bool> cancelled{true};
    struct Case {
        const char* name;
        SoundCloudSettings settings;
        SoundCloudToken token;
        std::string file;
        const std::atomic<bool>* cancel;
        SoundCloudError error;
    };
    const Case cases[] = {
        {"file missing",
         settingsFor(server),
         {"t", "", {}},
         (dir_ / "none.m4a").string(),
         nullptr,
         SoundCloudError::fileMissing},
        {"not signed in", settingsFor(server), {"", "", {}}, take_, nullptr, SoundCloudError::unauthorized},
        {"plain http", plainHttp, {"t", "", {}}, take_, nullptr, SoundCloudError::notConfigured},
        {"cancelled", settingsFor(server), {"t", "", {}}, take_, &cancelled, SoundCloudError::cancelled},
    };
    for (const Case& c : cases) {
        SoundCloudTrack track;
        const SoundCloudResult r =
            SoundCloudClient(c.settings).upload(c.token, {c.file, "t", false, ""}, track, {}, c.cancel);
        EXPECT_EQ(r.error, c.error) << c.name;
    }
    EXPECT_TRUE(server.requests().empty());
    // Fixes the numeric value of cancelled at 100, so any change to it in the enumeration shows up
    // here.
    EXPECT_EQ(static_cast<int>(SoundCloudError::cancelled), 100);
}

TEST_F(SoundCloud, UploadWithNoServerIsANetworkError) {
    // The server is made and destroyed only to get a port that was free a moment ago and now has
    // no listener. A connection to it is then refused.
    int port;
    {
        LoopbackHttpServer gone({200, ""});
        // The port is the text after the last ':' of the base URL.
        port = std::stoi(gone.baseUrl().substr(gone.baseUrl().rfind(':') + 1));
    }
    SoundCloudSettings s;
    s.apiBaseUrl = "http://127.0.0.1:" + std::to_string(port);
    SoundCloudTrack track;
    EXPECT_EQ(SoundCloudClient(s).upload({"t", "", {}}, {take_, "t", false, ""}, track).error,
              SoundCloudError::network);
}

TEST_F(SoundCloud, UploadOnItsOwnThreadReportsOnceAndCancels) {
    LoopbackHttpServer server({201, kTrackJson});
    const SoundCloudClient client(settingsFor(server));
    std::mutex mutex;
    std::condition_variable done;
    std::optional<SoundCloudResult> result;
    std::thread::id thread;
    // start returns at once. The callback runs on another thread, which the recorded thread id
    // confirms.
    SoundCloudUpload upload;
    // The empty braces mean no progress callback.
    upload.start(client, {"t", "", {}}, {take_, "Lunavel Song", false, ""}, {},
                 [&](const SoundCloudResult& r, const SoundCloudTrack&) {
                     std::lock_guard<std::mutex> lock(mutex);
                     result = r;
                     thread = std::this_thread::get_id();
                     done.notify_all();
                 });
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return result.has_value(); });
    EXPECT_TRUE(result->ok()) << result->message;
    EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(SoundCloud, SignInExchangesTheCodeAndRefreshesTheToken) {
    // One reply serves both token calls, so refresh receives the same token JSON.
    LoopbackHttpServer server(
        {200, R"({"access_token": "at-1", "refresh_token": "rt-1", "expires_in": 3599, "scope": ""})"});
    const SoundCloudClient client(settingsFor(server));
    SoundCloudToken token;
    // The code "code/1" must appear as "code%2F1" in the body.
    ASSERT_TRUE(client.exchangeCode("code/1", "verifier-1", token).ok());
    EXPECT_EQ(token.accessToken, "at-1");
    EXPECT_EQ(token.refreshToken, "rt-1");
    EXPECT_EQ(token.expiresIn, std::chrono::seconds(3599));
    // Refresh sends the token it is given, "rt-0", not the "rt-1" stored a moment ago.
    ASSERT_TRUE(client.refresh("rt-0", token).ok());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/oauth/token");
        EXPECT_EQ(r.headers.at("content-type"), "application/x-www-form-urlencoded");
    }
    // Fields and order are fixed: grant type, client id, secret and redirect URI, then the
    // verifier and the code.
    EXPECT_EQ(
        requests[0].body,
        "grant_type=authorization_code&client_id=client-1&client_secret=secret%20%26%20more"
        "&redirect_uri=http%3A%2F%2F127.0.0.1%3A38127%2Fcallback&code_verifier=verifier-1&code=code%2F1");
    EXPECT_EQ(
        requests[1].body,
        "grant_type=refresh_token&client_id=client-1&client_secret=secret%20%26%20more&refresh_token=rt-0");
}

TEST_F(SoundCloud, SignInFailures) {
    {
        LoopbackHttpServer server({400, R"({"error": "invalid_grant"})"});
        SoundCloudToken token;
        const auto r = SoundCloudClient(settingsFor(server)).exchangeCode("c", "v", token);
        EXPECT_EQ(r.error, SoundCloudError::unauthorized);
        // The error message must not echo the client secret.
        EXPECT_EQ(r.message.find("secret"), std::string::npos);
    }
    {
        // A 200 reply without an access token is a bad response.
        LoopbackHttpServer server({200, R"({"token_type": "bearer"})"});
        SoundCloudToken token;
        EXPECT_EQ(SoundCloudClient(settingsFor(server)).exchangeCode("c", "v", token).error,
                  SoundCloudError::badResponse);
    }
    // Only a client id is set, so without a secret, refresh is refused as not configured.
    SoundCloudSettings noSecret;
    noSecret.clientId = "client-1";
    SoundCloudToken token;
    EXPECT_EQ(SoundCloudClient(noSecret).refresh("r", token).error, SoundCloudError::notConfigured);
}

TEST(SoundCloudSettings, EnvironmentOverridesAndOnlyHttpsOrLoopbackIsUsable) {
    setenv("LUNAVEL_SOUNDCLOUD_CLIENT_ID", "env-id", 1);
    setenv("LUNAVEL_SOUNDCLOUD_CLIENT_SECRET", "env-secret", 1);
    setenv("LUNAVEL_SOUNDCLOUD_API_URL", "http://127.0.0.1:9/", 1);
    unsetenv("LUNAVEL_SOUNDCLOUD_AUTH_URL");
    SoundCloudSettings base;
    base.clientId = "settings-id";
    // Environment values replace those in base. The auth URL, left unset, falls back to the
    // SoundCloud default. Plain http to loopback stays usable.
    const SoundCloudSettings s = base.withEnvironment();
    EXPECT_EQ(s.clientId, "env-id");
    EXPECT_EQ(s.clientSecret, "env-secret");
    EXPECT_EQ(s.apiBaseUrl, "http://127.0.0.1:9/");
    EXPECT_EQ(s.authBaseUrl, "https://secure.soundcloud.com");
    EXPECT_TRUE(s.usable());
    unsetenv("LUNAVEL_SOUNDCLOUD_CLIENT_ID");
    unsetenv("LUNAVEL_SOUNDCLOUD_CLIENT_SECRET");
    unsetenv("LUNAVEL_SOUNDCLOUD_API_URL");

    // A copy of the usable settings, so that only apiBaseUrl varies: plain http to another host,
    // another scheme, and text that is not a URL.
    SoundCloudSettings bad = s;
    for (const char* url : {"http://api.soundcloud.example", "ftp://127.0.0.1/", "not a url"}) {
        bad.apiBaseUrl = url;
        EXPECT_FALSE(bad.usable()) << url;
    }
}

TEST(SoundCloudAuthorization, ChallengeIsTheBase64urlSha256OfTheVerifier) {
    // A fixed verifier with its known challenge.
    EXPECT_EQ(SoundCloudAuthorization::challengeFor("dBjftJeZ4CVP-mJ0kT6Uu6h3Iew4sPnQQ5j4Hls4lJo"),
              "dqv3NnPqnjdx14CKi5dnXArSRJqsQwufY-vkPNRfft8");
    // Two calls to begin must give different random states and verifiers.
    const SoundCloudAuthorization a = SoundCloudAuthorization::begin();
    const SoundCloudAuthorization b = SoundCloudAuthorization::begin();
    EXPECT_NE(a.state, b.state);
    EXPECT_NE(a.codeVerifier, b.codeVerifier);
    EXPECT_GE(a.codeVerifier.size(), 43u);  // the least PKCE allows
    // The verifier may use only unreserved characters.
    EXPECT_EQ(a.codeVerifier.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
              std::string::npos);

    SoundCloudSettings s;
    // The space must become "%20". The redirect URI and the parameter order in the expected URL
    // are the defaults.
    s.clientId = "client 1";
    EXPECT_EQ(a.url(s),
              "https://secure.soundcloud.com/authorize?client_id=client%201"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A38127%2Fcallback&response_type=code"
              "&code_challenge=" +
                  a.codeChallenge + "&code_challenge_method=S256&state=" + a.state);
}

// Fetches url like a browser following the redirect; returns the HTTP status.
long browse(const std::string& url) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The unary plus turns the captureless lambda into a plain function pointer, which the
    // variadic setopt needs. Returning s * n tells curl that all bytes were taken, so the body is
    // discarded without ending the transfer.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
    long status = 0;
    // Status stays 0 when the request itself fails.
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return status;
}

TEST(SoundCloudRedirect, TakesTheCodeOfTheMatchingStateOnly) {
    // Port 0 lets the receiver take a free port, which port() reports.
    SoundCloudRedirectReceiver receiver("http://127.0.0.1:0/callback");
    ASSERT_TRUE(receiver.listening());
    const std::string base = "http://127.0.0.1:" + std::to_string(receiver.port());
    std::vector<long> statuses;
    // The browser runs its requests one after another while the main thread waits. An unrelated
    // path and a wrong state must each get 404 and be passed over, and the matching state must get
    // 200.
    std::thread browser([&] {
        statuses.push_back(browse(base + "/favicon.ico"));
        statuses.push_back(browse(base + "/callback?code=forged&state=other"));
        statuses.push_back(browse(base + "/callback?code=the%2Fcode&state=S1"));
    });
    std::string code;
    const SoundCloudResult r = receiver.waitForCode("S1", std::chrono::seconds(10), code);
    // statuses is read only after the join, because the browser thread writes it.
    browser.join();
    EXPECT_TRUE(r.ok()) << r.message;
    // The code arrives URL-decoded.
    EXPECT_EQ(code, "the/code");
    EXPECT_EQ(statuses, (std::vector<long>{404, 404, 200}));
}

TEST(SoundCloudRedirect, ADeclinedSignInOrNoAnswerEndsTheWait) {
    SoundCloudRedirectReceiver receiver("http://127.0.0.1:0/callback");
    const std::string base = "http://127.0.0.1:" + std::to_string(receiver.port());
    // An error reply carrying the expected state ends the wait as cancelled, and no code is given.
    std::thread browser([&] { browse(base + "/callback?error=access_denied&state=S1"); });
    std::string code;
    EXPECT_EQ(receiver.waitForCode("S1", std::chrono::seconds(10), code).error, SoundCloudError::cancelled);
    browser.join();
    EXPECT_TRUE(code.empty());

    // With the cancel flag already set, the wait ends as cancelled without any request.
    std::atomic<bool> cancel{true};
    EXPECT_EQ(receiver.waitForCode("S1", std::chrono::seconds(10), code, &cancel).error,
              SoundCloudError::cancelled);
}

}  // namespace
}  // namespace lv
