/*
 * Helpers the editor menus share: the one-line display form of stored text, localized strings
 * looked up by key, and the menus' highlight tint.
 */
#include "LVClasses/editor/menus/MenuLook.h"

#include <QPalette>
#include <QWidget>

#include "platform/localisation/Localisation.h"
#include "platform/ui/Look.h"

namespace lv {

QString displayText(const std::optional<std::string>& text) {
    if (!text) return {};
    QString out = QString::fromStdString(*text);
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return out;
}

QString loc(const char* key) {
    return QString::fromStdString(localized(key));
}

void applyMenuTint(QWidget* page, QWidget* navigation) {
    // Null widgets are skipped, and only the Highlight role changes in each widget's copied
    // palette.
    for (QWidget* w : {page, navigation}) {
        if (!w) continue;
        QPalette palette = w->palette();
        palette.setColor(QPalette::Highlight, ui::rgba(0.1f, 0.8f, 0.7f, 1.0f));
        w->setPalette(palette);
    }
}

}  // namespace lv
