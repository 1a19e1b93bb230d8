/*
 * Builds the backend settings in layers: the struct's defaults, then the settings file in the XDG
 * config folder (or ~/.config), then environment variables. Each later source overrides the
 * earlier ones, key by key. readFile parses "key = value" lines, and load runs the layers in that
 * order. serverOrigin and effectiveShareHost derive the share-link host from the final server URL.
 */
#include "platform/backend/BackendConfig.h"

#include <cstdlib>
#include <fstream>

namespace lv::backend {

namespace {

// Trims spaces, tabs and carriage returns, so files with CRLF line endings read cleanly; a line of
// only whitespace gives an empty string.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string withoutTrailingSlash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

bool BackendConfig::readFile(const std::string& path, BackendConfig& config) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        // Everything from the first "#" is dropped before trimming, so a "#" inside a value also
        // cuts that value short.
        line = trim(line.substr(0, line.find('#')));
        const auto equals = line.find('=');
        // Lines without "=" are skipped; only the first "=" splits, so a value may itself contain
        // "=".
        if (equals == std::string::npos) continue;
        const std::string key = trim(line.substr(0, equals));
        const std::string value = trim(line.substr(equals + 1));
        if (key == "server")
            config.server = withoutTrailingSlash(value);
        else if (key == "application_id")
            config.applicationId = value;
        else if (key == "client_key")
            config.clientKey = value;
        else if (key == "share_host")
            config.shareHost = withoutTrailingSlash(value);
    }
    return true;
}

BackendConfig BackendConfig::load() {
    BackendConfig config;
    std::string folder;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        folder = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        folder = std::string(home) + "/.config";
    // A missing or unreadable file is not an error; the defaults stay in place.
    if (!folder.empty()) readFile(folder + "/lunavel/backend.conf", config);
    auto fromEnvironment = [](const char* name, std::string& into) {
        if (const char* value = std::getenv(name); value && *value) into = value;
    };
    fromEnvironment("LUNAVEL_BACKEND_URL", config.server);
    fromEnvironment("LUNAVEL_BACKEND_APP_ID", config.applicationId);
    fromEnvironment("LUNAVEL_BACKEND_CLIENT_KEY", config.clientKey);
    fromEnvironment("LUNAVEL_BACKEND_SHARE_HOST", config.shareHost);
    // The slash is stripped again because environment values never pass through readFile.
    config.server = withoutTrailingSlash(config.server);
    config.shareHost = withoutTrailingSlash(config.shareHost);
    return config;
}

std::string BackendConfig::serverOrigin() const {
    const auto scheme = server.find("://");
    if (scheme == std::string::npos) return server;
    return server.substr(0, server.find('/', scheme + 3));
}

std::string BackendConfig::effectiveShareHost() const {
    return shareHost.empty() ? serverOrigin() : shareHost;
}

}  // namespace lv::backend
