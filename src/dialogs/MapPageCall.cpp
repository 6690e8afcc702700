/*
 * Turns a prompt text into a call and reads its arguments one by one. A method outside the fixed
 * list gives no call, while a missing or mistyped argument gives none or NaN, so the reader
 * decides what to do without it.
 */
#include "dialogs/MapPageCall.h"

#include <QJsonDocument>

#include <cmath>
#include <cstring>
#include <limits>

namespace qlx::ui {

std::optional<MapPageCall> DecodeMapPageCall(const QString& message, const QString& argsJson) {
    if (!message.startsWith(QLatin1String(kMapPromptPrefix))) {
        return std::nullopt;
    }
    const QString method = message.mid(static_cast<qsizetype>(std::strlen(kMapPromptPrefix)));
    bool known = false;
    for (const char* name : kMapPageMethods) {
        known = known || method == QLatin1String(name);
    }
    if (!known) {
        return std::nullopt;
    }
    const QJsonDocument args = QJsonDocument::fromJson(argsJson.toUtf8());
    // Malformed JSON ends as an empty array too, so the call itself still goes through.
    return MapPageCall{method, args.isArray() ? args.array() : QJsonArray()};
}

std::optional<int> IntArg(const QJsonArray& args, int at, int low, int high) {
    if (at < 0 || at >= args.size()) {
        return std::nullopt;
    }
    double value = 0;
    const QJsonValue arg = args.at(at);
    if (arg.isDouble()) {
        value = arg.toDouble();
    } else if (arg.isString()) {
        bool ok = false;
        // " 12 " gives 12; "12.5" and an empty text give none.
        value = arg.toString().trimmed().toInt(&ok);
        if (!ok) {
            return std::nullopt;
        }
    } else if (arg.isBool()) {
        value = arg.toBool() ? 1 : 0;
    } else {
        return std::nullopt;
    }
    // Tested as a double, since casting one outside int's range is undefined; 3.0 passes, 3.5 does
    // not.
    if (!std::isfinite(value) || value != std::trunc(value) || value < low || value > high) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

double DoubleArg(const QJsonArray& args, int at) {
    const QJsonValue arg = at >= 0 && at < args.size() ? args.at(at) : QJsonValue();
    return arg.isDouble() ? arg.toDouble() : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace qlx::ui
