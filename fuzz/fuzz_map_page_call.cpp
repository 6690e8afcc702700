// The map page's window.external calls as the prompt bridge receives them: the
// input is "<message>\n<arguments as JSON>"; every argument is read as the
// window reads it (integral numbers in a range, numbers).

#include "dialogs/MapPageCall.h"

#include <cstddef>
#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype split = bytes.indexOf('\n');
    const QString message = QString::fromUtf8(split < 0 ? bytes : bytes.left(split));
    const QString args = split < 0 ? QString() : QString::fromUtf8(bytes.mid(split + 1));
    const std::optional<qlx::ui::MapPageCall> call = qlx::ui::DecodeMapPageCall(message, args);
    if (!call) {
        return 0;
    }
    for (int at = -1; at <= static_cast<int>(call->args.size()); ++at) {
        (void)qlx::ui::IntArg(call->args, at, 1, 100);
        (void)qlx::ui::IntArg(call->args, at, 0, std::numeric_limits<int>::max());
        (void)qlx::ui::IntArg(call->args, at, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        (void)qlx::ui::DoubleArg(call->args, at);
    }
    return 0;
}
