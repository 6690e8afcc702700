/*
 * Moves each queued frame from m_jobs through m_decoding to m_done, from where Take hands it out.
 * m_lock guards all of this state but is released during a decode, so the main thread can queue or
 * drop meanwhile. A running decode cannot be cancelled: a drop changes m_generation, and Run
 * discards a result that began under an older one.
 */
#include "engine/output/FrameDecodeAhead.h"

#include <algorithm>
#include <utility>

namespace qlx {

FrameDecodeAhead::FrameDecodeAhead(Decode decode) : m_decode(std::move(decode)) {}

FrameDecodeAhead::~FrameDecodeAhead() {
    {
        // Set under the lock, so the thread cannot miss it between testing its condition and going
        // to sleep. Jobs still waiting are abandoned.
        const std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void FrameDecodeAhead::Queue(const _frame_t& frame, const FrameKey& key) {
    Job job{key, frame, {}, {}};
    if (frame.data != nullptr) job.bytes.assign(frame.data, frame.data + frame.fsize);
    if (frame.extraData != nullptr) job.config.assign(frame.extraData, frame.extraData + frame.extraSize);
    {
        const std::lock_guard lock(m_lock);
        if (!m_thread.joinable()) m_thread = std::thread(&FrameDecodeAhead::Run, this);
        // Finished frames are older than waiting ones, so they go first. With 5 done, 1 decoding
        // and 2 waiting, one done frame goes and the new job brings the count back to 8.
        while (CountLocked() >= kMaxFrames && !(m_done.empty() && m_jobs.empty())) {
            if (!m_done.empty()) {
                m_done.pop_front();
            } else {
                m_jobs.pop_front();
            }
        }
        m_jobs.push_back(std::move(job));
    }
    m_changed.notify_all();
}

void FrameDecodeAhead::DecodeHere(const _frame_t& frame, const FrameKey& key) {
    {
        std::unique_lock lock(m_lock);
        // Dropped before the wait, or the thread would go on to the next job and share the decoder
        // with this call.
        DropLocked();
        m_changed.wait(lock, [this] { return !m_decoding; });
    }
    DecodedPicture decoded = m_decode(frame);
    const std::lock_guard lock(m_lock);
    m_done.push_back({key, std::move(decoded)});
}

std::optional<DecodedPicture> FrameDecodeAhead::Take(const std::optional<FrameKey>& key) {
    std::unique_lock lock(m_lock);
    // Waits only while the key is queued or decoding; an unknown key falls through at once.
    m_changed.wait(lock, [this, &key] { return !key || !Pending(*key); });
    while (key && !m_done.empty() && !(m_done.front().key == *key)) m_done.pop_front();
    if (key && !m_done.empty()) {
        DecodedPicture decoded = std::move(m_done.front().decoded);
        m_done.pop_front();
        return decoded;
    }
    // Not queued (or dropped meanwhile): the caller decodes it, with the
    // decoder to itself.
    DropLocked();
    m_changed.wait(lock, [this] { return !m_decoding; });
    return std::nullopt;
}

void FrameDecodeAhead::Drop() {
    const std::lock_guard lock(m_lock);
    DropLocked();
}

std::size_t FrameDecodeAhead::Count() const {
    const std::lock_guard lock(m_lock);
    return CountLocked();
}

// A decode under way counts even after a drop, until it ends.
std::size_t FrameDecodeAhead::CountLocked() const { return m_jobs.size() + m_done.size() + (m_decoding ? 1 : 0); }

void FrameDecodeAhead::Run() {
    std::unique_lock lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_stop) return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Set before the lock is released, so Pending sees the frame throughout.
        m_decoding = job.key;
        const uint64_t generation = m_generation;
        lock.unlock();
        // The copied descriptor still points at the caller's bytes, which may be gone by now; it
        // is turned to the job's own copies.
        job.frame.data = job.bytes.empty() ? nullptr : job.bytes.data();
        job.frame.extraData = job.config.empty() ? nullptr : job.config.data();
        DecodedPicture decoded = m_decode(job.frame);
        lock.lock();
        if (generation == m_generation) m_done.push_back({job.key, std::move(decoded)});
        m_decoding.reset();
        // Needed for a discarded result too: Take and DecodeHere wait for m_decoding to clear.
        m_changed.notify_all();
    }
}

bool FrameDecodeAhead::Pending(const FrameKey& key) const {
    const auto same = [&key](const Job& job) { return job.key == key; };
    return (m_decoding && *m_decoding == key) || std::any_of(m_jobs.begin(), m_jobs.end(), same);
}

void FrameDecodeAhead::DropLocked() {
    m_jobs.clear();
    m_done.clear();
    ++m_generation;
}

}  // namespace qlx
