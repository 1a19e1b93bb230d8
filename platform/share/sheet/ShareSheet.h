#pragma once
// The share sheet: what is shared (a text and a link) offered as an action sheet pointing at the
// control that opened it. Its own choices are "email" (a new message in the desktop's mail client,
// through xdg-email with an argument list, never a shell) and "Copy" (the text and the link on the
// desktop clipboard); the program adds activities of its own, which follow them in the order given.
//
// Threads: main thread only, except where an activity says otherwise.

#include <QPixmap>
#include <QRect>

#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace lv {

namespace ui {
class ActionSheet;
}

// What is shared.
struct ShareItems {
    std::string text;  // plain text
    std::string link;  // a web address; empty when there is none
};

// A choice of the program's own in the share sheet.
class ShareActivity {
public:
    enum class Category { Action, Share };
    virtual ~ShareActivity() = default;
    // A reverse-domain name that tells the activity apart.
    virtual std::string activityType() const = 0;
    // The button's text (already localised).
    virtual std::string activityTitle() const = 0;
    // The button's image; an empty pixmap for none.
    virtual QPixmap activityImage() const = 0;
    virtual Category activityCategory() const { return Category::Action; }
    // Whether the activity is offered for these items.
    virtual bool canPerformWithActivityItems(const ShareItems& items) const = 0;
    // Chosen: the activity does its work (it returns at once; long work runs elsewhere).
    virtual void prepareWithActivityItems(const ShareItems& items) = 0;
};

class ShareSheet {
public:
    // Opens the sheet on root, pointing at anchor (root's coordinates). It closes itself once a
    // choice is made or the player taps outside; the returned sheet is owned by root.
    static ui::ActionSheet* present(QWidget* root, const QRect& anchor, const ShareItems& items,
                                    std::vector<std::shared_ptr<ShareActivity>> activities);

    // The two own choices, as the sheet runs them.
    static void copyToClipboard(const ShareItems& items);
    static void mail(const ShareItems& items);
};

}  // namespace lv
