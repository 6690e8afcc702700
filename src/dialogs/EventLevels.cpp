/*
 * Turns G-sensor thresholds into edit text and back, independent of the user's locale.
 */
#include "dialogs/EventLevels.h"

#include <QLocale>
#include <QRegularExpression>

namespace qlx::ui {

QString FormatThreshold(double level) { return QString::number(level, 'f', 2); }

std::optional<double> ParseThreshold(const QString& text) {
    static const QRegularExpression pattern(QString::fromLatin1(kThresholdPattern));
    if (text.size() > kThresholdMaxLength || !pattern.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const double level = QLocale::c().toDouble(text, &ok);
    // An empty text or "." passes the pattern and stops at ok; "0.00" converts and stops at the
    // range.
    if (!ok || level < kThresholdLow || level > kThresholdHigh) {
        return std::nullopt;
    }
    return level;
}

}  // namespace qlx::ui
