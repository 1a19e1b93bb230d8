#pragma once
// Uploads to the SoundCloud service over its HTTP API (libcurl). The user signs in through the service's
// OAuth 2.1 authorisation-code flow with PKCE in the browser; the code comes back to a redirect address on
// loopback (SoundCloudRedirectReceiver) and is exchanged for a token, which authorises the upload with
// the header "Authorization: OAuth <token>".
//
// The client id and secret come from settings or the environment, never from the source. Neither they
// nor any token are ever logged or put into an error message. Tokens are kept in memory only.
//
// Every call that talks to the service blocks: call it from a worker thread (SoundCloudUpload runs the
// upload on a thread of its own). No call takes a lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace lv {

struct SoundCloudSettings {
    std::string apiBaseUrl = "https://api.soundcloud.com";
    std::string authBaseUrl = "https://secure.soundcloud.com";
    std::string clientId;
    std::string clientSecret;
    // Must be registered with the application at the service; SoundCloudRedirectReceiver listens on it.
    std::string redirectUri = "http://127.0.0.1:38127/callback";

    // These settings with each value that the environment sets put over them: LUNAVEL_SOUNDCLOUD_CLIENT_ID,
    // LUNAVEL_SOUNDCLOUD_CLIENT_SECRET, LUNAVEL_SOUNDCLOUD_API_URL, LUNAVEL_SOUNDCLOUD_AUTH_URL,
    // LUNAVEL_SOUNDCLOUD_REDIRECT_URI.
    SoundCloudSettings withEnvironment() const;
    // Whether a client id and secret are set and both base addresses are https (or http on loopback,
    // for tests): a token is never sent in the clear to another host.
    bool usable() const;
};

enum class SoundCloudError {
    none = 0,
    cancelled = 100,  // the user cancelled
    notConfigured,    // no client id or secret, or a base address that is not https
    fileMissing,      // the file to upload cannot be read
    network,          // no connection, or it broke off
    unauthorized,     // the token was refused: sign in again
    rejected,         // the service refused the request
    badResponse,      // the service answered something that is not what it documents
};

struct SoundCloudResult {
    SoundCloudError error = SoundCloudError::none;
    long httpStatus = 0;
    std::string message;  // readable, for the user; never holds a secret
    bool ok() const { return error == SoundCloudError::none; }
};

struct SoundCloudToken {
    std::string accessToken;
    std::string refreshToken;  // single use: each refresh gives a new one
    std::chrono::seconds expiresIn{0};
};

// One sign-in attempt: the PKCE verifier and its challenge, and the state that ties the redirect to it.
struct SoundCloudAuthorization {
    std::string state;
    std::string codeVerifier;
    std::string codeChallenge;  // base64url(SHA-256(codeVerifier)), no padding

    // Fresh random values (the system's random source).
    static SoundCloudAuthorization begin();
    static std::string challengeFor(const std::string& codeVerifier);
    // The address to open in the browser.
    std::string url(const SoundCloudSettings& settings) const;
};

struct SoundCloudUploadRequest {
    std::string filePath;
    std::string title;
    bool isPrivate = false;
    std::string fileName;  // as the service sees it; the file's own name when empty
};

struct SoundCloudTrack {
    std::int64_t id = 0;
    std::string title;
    std::string permalinkUrl;
    std::string sharing;
};

class SoundCloudClient {
public:
    explicit SoundCloudClient(SoundCloudSettings settings);

    // Exchanges the code of the redirect for a token.
    SoundCloudResult exchangeCode(const std::string& code, const std::string& codeVerifier,
                                  SoundCloudToken& token) const;
    // Renews an expired token with its refresh token.
    SoundCloudResult refresh(const std::string& refreshToken, SoundCloudToken& token) const;

    // Uploads a track: POST /tracks, multipart track[title], track[sharing] and track[asset_data].
    // progress(sent, total) runs on the calling thread as bytes go out; setting *cancel stops the upload.
    using Progress = std::function<void(std::int64_t sent, std::int64_t total)>;
    SoundCloudResult upload(const SoundCloudToken& token, const SoundCloudUploadRequest& request,
                            SoundCloudTrack& track, const Progress& progress = {},
                            const std::atomic<bool>* cancel = nullptr) const;

    const SoundCloudSettings& settings() const { return settings_; }

private:
    SoundCloudResult tokenRequest(const std::string& form, SoundCloudToken& token) const;
    SoundCloudSettings settings_;
};

// The upload on a thread of its own, for a share sheet: progress and the result arrive on that thread
// (hand them to the main thread with RunLoop::post).
class SoundCloudUpload {
public:
    using Completion = std::function<void(const SoundCloudResult& result, const SoundCloudTrack& track)>;

    SoundCloudUpload() = default;
    // Cancels an upload still running and waits for its thread; its completion runs before this returns.
    ~SoundCloudUpload();
    SoundCloudUpload(const SoundCloudUpload&) = delete;
    SoundCloudUpload& operator=(const SoundCloudUpload&) = delete;

    // Main thread. Once per object.
    void start(const SoundCloudClient& client, SoundCloudToken token, SoundCloudUploadRequest request,
               SoundCloudClient::Progress progress, Completion completion);
    // Any thread: the upload ends with SoundCloudError::cancelled.
    void cancel() { cancel_.store(true); }

private:
    std::atomic<bool> cancel_{false};
    std::thread thread_;
};

// Receives the browser's redirect after sign-in on the loopback address and port of the redirect URI,
// and answers the browser with a short page. Blocks: a worker thread.
class SoundCloudRedirectReceiver {
public:
    // Listens on 127.0.0.1 at the port of redirectUri (0 there: any free port, see port()).
    explicit SoundCloudRedirectReceiver(const std::string& redirectUri);
    ~SoundCloudRedirectReceiver();
    SoundCloudRedirectReceiver(const SoundCloudRedirectReceiver&) = delete;
    SoundCloudRedirectReceiver& operator=(const SoundCloudRedirectReceiver&) = delete;

    bool listening() const { return fd_ >= 0; }
    int port() const { return port_; }

    // Waits up to timeout for the redirect that carries expectedState and returns its code in code.
    // Requests with another path or state are answered and ignored; a redirect with an error (the user
    // declined) ends the wait with SoundCloudError::cancelled. Setting *cancel ends it the same way.
    SoundCloudResult waitForCode(const std::string& expectedState, std::chrono::milliseconds timeout,
                                 std::string& code, const std::atomic<bool>* cancel = nullptr);

private:
    int fd_ = -1;
    int port_ = 0;
    std::string path_;
};

}  // namespace lv
