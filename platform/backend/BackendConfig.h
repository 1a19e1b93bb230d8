#pragma once
// Where the online backend is and how the app identifies itself to it. The application id and client
// key are secrets of a deployment: they come from the settings file or the environment, never from
// the source; the defaults are those of the local server that scripts/backend runs.
//
// $XDG_CONFIG_HOME/lunavel/backend.conf holds "key = value" lines ("#" starts a comment):
//   server = https://backend.example.org/parse
//   application_id = ...
//   client_key = ...
//   share_host = https://example.org
// and $LUNAVEL_BACKEND_URL, $LUNAVEL_BACKEND_APP_ID, $LUNAVEL_BACKEND_CLIENT_KEY and
// $LUNAVEL_BACKEND_SHARE_HOST override each line. Any thread.

#include <string>

namespace lv::backend {

struct BackendConfig {
    std::string server = "http://127.0.0.1:1337/parse";  // the REST root, without a trailing slash
    std::string applicationId = "lunavel-dev";
    std::string clientKey;  // sent only when not empty
    // The web host of layout share links ("<shareHost>/cosmoria/<id>"); empty means the server's origin.
    std::string shareHost;

    // The settings file, then the environment, over the defaults.
    static BackendConfig load();
    // Reads the lines of one settings file over config; unknown keys are ignored. False when the
    // file cannot be read.
    static bool readFile(const std::string& path, BackendConfig& config);
    // The scheme, host and port of server ("http://127.0.0.1:1337").
    std::string serverOrigin() const;
    // shareHost, or the server's origin when none is set.
    std::string effectiveShareHost() const;
};

}  // namespace lv::backend
