#pragma once
// A window.external call of the map page as the prompt bridge receives it:
// "qlx:<method>" and the arguments as a JSON array. Decoding and the checked
// reading of its arguments need nothing but Qt's core.

#include <QJsonArray>
#include <QString>

#include <optional>

namespace qlx::ui {

// The window.external methods the page may call.
inline constexpr const char* kMapPageMethods[] = {
    "JS2C_GetrecMidindx", "JS2C_OnClickCrashPoint", "JS2C_GetGridData",
    "JS2C_OnInitHtml",    "JS2C_GetRelJpgNum",      "JS2C_OnInvalidPos",
    "JS2C_ConnectTest",   "JS2C_IsShow",            "JS2C_GetMarkName"};
inline constexpr const char* kMapPromptPrefix = "qlx:";

struct MapPageCall {
    QString method;
    QJsonArray args;
};

// The call, or none when the text is not one of the methods with the prefix;
// arguments that are no JSON array count as none.
std::optional<MapPageCall> DecodeMapPageCall(const QString& message, const QString& argsJson);

// Argument `at` as an integral number within [low, high] (a number, a decimal
// text or a boolean), else none.
std::optional<int> IntArg(const QJsonArray& args, int at, int low, int high);
// Argument `at` as a number; NaN when it is none.
double DoubleArg(const QJsonArray& args, int at);

}  // namespace qlx::ui
