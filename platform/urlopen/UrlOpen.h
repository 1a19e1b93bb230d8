#pragma once
// Opening a URL with the desktop's default handler (xdg-open), and asking whether one would open.
// The URL is handed over as one argument, never through a shell. Main thread (or any thread: nothing
// is shared); canOpenURL may wait briefly for xdg-mime.

#include <string>

namespace lv {

// The scheme of url in lower case ("https"), or empty when url has none or holds control characters.
std::string urlScheme(const std::string& url);

// Whether the desktop names a default handler for links of scheme ("mailto"): xdg-mime query default
// x-scheme-handler/<scheme>. False for a scheme that is not letters, digits, "+", "-" and ".".
bool hasSchemeHandler(const std::string& scheme);

// http, https and mailto always; another scheme only when the desktop names a handler for it
// (xdg-mime query default x-scheme-handler/<scheme>).
bool canOpenURL(const std::string& url);

// Starts the desktop's handler for url and returns at once; false when url cannot be opened (see
// canOpenURL) or the handler could not be started.
bool openURL(const std::string& url);

}  // namespace lv
