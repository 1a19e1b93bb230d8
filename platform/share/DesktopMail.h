#pragma once
// Mail through the desktop's own mail client: xdg-email opens a new message with the subject, the body
// and an attachment, and the user sends it from there. xdg-email takes a plain-text body only and
// cannot set the attachment's content type (the mail client derives it from the file name).

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace lv {

struct MailMessage {
    std::string subject;
    std::string body;            // plain text
    std::string attachmentPath;  // the file to attach; none when empty
    std::string attachmentName;  // the name the recipient sees, e.g. "lunavel.m4a"
};

enum class MailStatus {
    started = 0,        // the mail client has the message
    noMailClient,       // no xdg-email, or no program handles mailto: links
    attachmentMissing,  // the file to attach does not exist
    failed,             // the mail client could not be started
};
const char* describe(MailStatus status);

class DesktopMail {
public:
    // The mail client reads the attachment only after it has started, perhaps much later (some only
    // when the mail is sent), so the attachment is copied under its given name into stagingFolder;
    // the copy is removed once the client has read it (opened and closed it) after a hand-over, or
    // once the hand-over failed. A newer message replaces it; one abandoned is left for that.
    // handoverWait: how long xdg-email may run before the client counts as started (some clients
    // keep it running in the foreground for as long as they are open).
    explicit DesktopMail(std::string stagingFolder,
                         std::chrono::milliseconds handoverWait = std::chrono::milliseconds(3000));
    // Stops watching a mail client that is still starting (its completion then never runs, and once
    // this returns none is running); does not stop the client. Does not wait for the mail's thread.
    ~DesktopMail();
    DesktopMail(const DesktopMail&) = delete;
    DesktopMail& operator=(const DesktopMail&) = delete;

    // Whether this desktop can open a new mail: xdg-email is installed and a program handles mailto:
    // links ($MAILER, or the default handler that xdg-mime knows). Runs xdg-mime; any thread.
    static bool canSendMail();

    // Opens the message in the desktop's mail client, on a background thread (checks, staging and
    // starting xdg-email all block; see BackgroundThreads). completion runs once on that thread with the
    // outcome and a readable detail, unless this object is destroyed first, another message is composed
    // first or the program ends first (the earlier one is then no longer watched). Main thread; never
    // waits for an earlier message.
    using Completion = std::function<void(MailStatus status, const std::string& detail)>;
    void compose(const MailMessage& message, Completion completion);

private:
    struct Job;
    void abandon();

    std::string stagingFolder_;
    std::chrono::milliseconds handoverWait_;
    std::shared_ptr<Job> job_;             // the message being watched
    std::shared_ptr<std::mutex> staging_;  // one message at a time stages and starts its client
};

}  // namespace lv
