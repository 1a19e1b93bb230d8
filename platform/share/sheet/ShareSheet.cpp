/*
 * Builds the action sheet in button order: email, Copy, each activity that accepts the items, then
 * Cancel. The dismiss handler maps the chosen index back to an action. The items and the offered
 * activities are captured by value, so they stay alive as long as the handler does. Mail and Copy
 * both share the text that joined builds.
 */
#include "platform/share/sheet/ShareSheet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <cstdio>

#include "platform/localisation/Localisation.h"
#include "platform/log/Log.h"
#include "platform/share/DesktopMail.h"
#include "platform/ui/Sheets.h"

namespace lv {

namespace {

QString loc(const char* key) {
    return QString::fromStdString(localized(key));
}

// Text and link go on separate lines; an empty one is dropped, so no stray newline is left, and
// two empty fields give an empty string.
std::string joined(const ShareItems& items) {
    if (items.link.empty()) return items.text;
    if (items.text.empty()) return items.link;
    return items.text + "\n" + items.link;
}

}  // namespace

void ShareSheet::copyToClipboard(const ShareItems& items) {
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(joined(items)));
    // A URL entry is added only when there is a link, so an empty link puts plain text alone on
    // the clipboard.
    if (!items.link.empty()) data->setUrls({QUrl(QString::fromStdString(items.link))});
    QGuiApplication::clipboard()->setMimeData(data);
}

void ShareSheet::mail(const ShareItems& items) {
    // One mail client handover at a time for the whole program; the object outlives every sheet. A
    // message without an attachment stages nothing, so it needs no staging folder.
    static DesktopMail desktopMail{std::string()};
    MailMessage message;
    message.subject = localized("ShareMailSubject");
    message.body = joined(items);
    // Only a status other than started is logged, with the detail the mail handover gives.
    desktopMail.compose(message, [](MailStatus status, const std::string& detail) {
        if (status != MailStatus::started) logWarning("share", "share by mail: " + detail);
    });
}

ui::ActionSheet* ShareSheet::present(QWidget* root, const QRect& anchor, const ShareItems& items,
                                     std::vector<std::shared_ptr<ShareActivity>> activities) {
    auto* sheet = new ui::ActionSheet(root);
    const int mailIndex = sheet->addButton(loc("email"));
    const int copyIndex = sheet->addButton(loc("Copy"));
    std::vector<std::shared_ptr<ShareActivity>> offered;
    for (auto& activity : activities) {
        // Null activities and those that decline the items get no button and are left out of
        // offered, so offered follows the activity buttons in order.
        if (!activity || !activity->canPerformWithActivityItems(items)) continue;
        const int index = sheet->addButton(QString::fromStdString(activity->activityTitle()));
        const QPixmap image = activity->activityImage();
        if (!image.isNull()) {
            sheet->button(index)->setIcon(image);
            sheet->button(index)->setIconSize(QSize(24, 24));
        }
        offered.push_back(std::move(activity));
    }
    sheet->setCancelButtonIndex(sheet->addButton(loc("Cancel")));
    // With mail at 0, Copy at 1 and two activities at 2 and 3, Cancel is 4: index 3 maps to
    // offered[1], while 4 gives 2, which fails the size check, so Cancel runs nothing.
    sheet->setOnDismiss([items, offered, mailIndex, copyIndex](int index) {
        if (index == mailIndex) {
            mail(items);
        } else if (index == copyIndex) {
            copyToClipboard(items);
        } else if (index > copyIndex && index - copyIndex - 1 < static_cast<int>(offered.size())) {
            offered[static_cast<std::size_t>(index - copyIndex - 1)]->prepareWithActivityItems(items);
        }
    });
    sheet->showFrom(anchor, true);
    return sheet;
}

}  // namespace lv
