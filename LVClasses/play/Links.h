#pragma once
// The addresses that the info screen and the rating prompt open, kept in one file of the resource
// folder ("links.json") rather than in the code: the maker's forum, the product's Facebook page and
// Twitter account, the feedback address, the store's review page, the video service's host and the
// four tutorial videos, and the name in the credits.
//
// Every link is checked when it is read: web addresses must be https (or http for the maker's own
// site), the Twitter account id digits only, video ids letters, digits, "-" and "_" only, the video
// host "https://" and a host name (letters, digits, "." and "-") with an optional port. A value
// that is missing or fails its check keeps its built-in default, so a damaged file never opens a
// strange address.
//
// Threads: any (load() reads a file; the values are plain strings).

#include <array>
#include <string>

namespace lv {

struct Links {
    std::string forum = "https://lunavel.org/community";
    std::string facebook = "https://www.facebook.com/lunavel.instrument";
    std::string twitterId = "1234567890";
    std::string twitterProfile = "https://twitter.com/lunavel";
    std::string contact = "feedback@lunavel.org";
    std::string storeReview = "https://flathub.org/apps/org.lunavel.Lunavel";
    std::string credit = "Mara Lindqvist";
    std::string videoHost = "https://www.youtube-nocookie.com";
    std::array<std::string, 4> videos{"lvPadlayout", "lvAudiobus1", "lvRecordShr", "lvMidiTutor"};

    // The Twitter app's link to the account ("twitter://user?id=<id>").
    std::string twitterAppLink() const { return "twitter://user?id=" + twitterId; }
    // The feedback mail: "mailto:<contact>?subject=Feedback".
    std::string feedbackMail() const { return "mailto:" + contact + "?subject=Feedback"; }

    // The file's values over the defaults; a missing or unreadable file gives the defaults.
    static Links load(const std::string& path);
    // links.json in the resource folder, read once.
    static const Links& shared();
};

}  // namespace lv
