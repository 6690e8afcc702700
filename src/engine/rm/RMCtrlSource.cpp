// The engine owner's source text.

#include "engine/rm/RMCtrl.h"

#include "engine/rm/SourceUrl.h"

namespace qlx {

int32_t RMCtrl::SetSourceUrl(std::u16string_view text) {
    // The worker is stopped before the text changes, so no job of the old source is left running
    // beside the new one.
    StopSourceBox();
    {
        const std::lock_guard lock(m_sourceLock);
        m_sourceText = TrimSourceText(text);
    }
    // Called after the lock's scope has ended, because ParseSourceUrl takes m_sourceLock itself.
    return ParseSourceUrl();
}

int32_t RMCtrl::ParseSourceUrl() {
    const std::lock_guard lock(m_sourceLock);
    ParsedSourceUrl parsed = ParseSourceUrlText(m_sourceText);
    m_sourceKind = parsed.kind;
    m_sourceRemainder = std::move(parsed.remainder);
    return m_sourceKind;
}

// Returns a copy made under the lock, which stays valid when the source is set again.
std::u16string RMCtrl::GetSourceUrl() const {
    const std::lock_guard lock(m_sourceLock);
    return m_sourceText;
}

std::string RMCtrl::GetSourceRemainder() const {
    const std::lock_guard lock(m_sourceLock);
    return m_sourceRemainder;
}

int32_t RMCtrl::GetSourceKind() const {
    const std::lock_guard lock(m_sourceLock);
    return m_sourceKind;
}

}  // namespace qlx
