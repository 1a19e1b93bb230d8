/*
 * Converts the text to a QString and turns every control, line-separator or paragraph-separator
 * character into a space; no text gives empty.
 */
#include "LVClasses/editor/menus/DisplayText.h"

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

}  // namespace lv
