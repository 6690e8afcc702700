/*
 * Fetches one recording's user-data table and payload from the engine, keeps both, and hands out
 * bounds-checked views of single entries that stay usable until the next Load or Reset.
 */
#include "app/window/UserData.h"

namespace qlx::ui {

bool CUserData::Load(PlayerHandle player, int index) {
    const std::lock_guard<std::mutex> hold(m_lock);
    Reset();
    std::unique_ptr<UserDataEntry[]> table;
    RMDataPtr payload;
    uint32_t tableBytes = 0;
    uint32_t payloadBytes = 0;
    if (m_engine.RMGetUserDataTable(player, index, table, tableBytes, payload, payloadBytes) != 0 || !table) {
        return false;
    }
    m_pTable = std::move(table);
    m_nTableBytes = tableBytes;
    m_pPayload = std::move(payload);
    m_nPayloadBytes = m_pPayload ? payloadBytes : 0;
    // A trailing partial entry is dropped: 30 bytes give 2 entries.
    m_nCount = static_cast<int>(m_nTableBytes / kEntryBytes);
    return m_pPayload != nullptr;
}

std::span<const uint8_t> CUserData::GetEntry(int index) const {
    if (index < 0 || index >= m_nCount || !m_pPayload) return {};
    const UserDataEntry& entry = m_pTable[static_cast<std::size_t>(index)];
    // The sum is taken in 64 bits because 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 and pass the
    // test.
    if (static_cast<uint64_t>(entry.offset) + entry.length > m_nPayloadBytes) return {};
    return {m_pPayload.get() + entry.offset, entry.length};
}

// Takes no lock, as Load calls it while holding the non-recursive m_lock.
void CUserData::Reset() {
    m_pTable.reset();
    m_nTableBytes = 0;
    m_pPayload.reset();
    m_nPayloadBytes = 0;
    m_nCount = 0;
}

}  // namespace qlx::ui
