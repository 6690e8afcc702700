#pragma once
// The user-data table of one recording of the play list: the engine's 12-byte
// entries {audio chunk, offset, length} and the payload bytes they point into.
// Load runs on the UI thread under the window's user-data mutex; GetEntry and
// GetCount take no lock (the G-sensor window reads them on the same thread).

#include "app/services/EngineLink.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace qlx::ui {

class CUserData {
public:
    static constexpr uint32_t kEntryBytes = sizeof(UserDataEntry);

    CUserData(EngineLink& engine, std::mutex& lock) : m_engine(engine), m_lock(lock) {}

    // Fetches the table of play-list entry index; true when both a table and
    // a payload came back. Whatever was held is freed first, so a failed
    // fetch leaves the object empty.
    bool Load(PlayerHandle player, int index);
    int GetCount() const { return m_nCount; }
    // The payload bytes of entry index; empty outside 0..count-1, without a
    // payload, or when the entry reaches past the payload.
    std::span<const uint8_t> GetEntry(int index) const;
    // Frees both buffers (the source has gone).
    void Reset();

private:
    EngineLink& m_engine;
    std::mutex& m_lock;
    std::unique_ptr<UserDataEntry[]> m_pTable;
    uint32_t m_nTableBytes = 0;
    RMDataPtr m_pPayload;
    uint32_t m_nPayloadBytes = 0;
    int m_nCount = 0;
};

}  // namespace qlx::ui
