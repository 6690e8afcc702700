// The engine owner's snapshot: the request the user interface makes, and the
// JPEG file written from the next decoded picture a channel draws.

#include "engine/rm/RMCtrl.h"

#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "engine/output/SnapshotJpeg.h"
#include "engine/rm/SnapshotNames.h"
#include "engine/rm/SnapshotPicture.h"

namespace qlx {

int RMCtrl::SnapShot(bool nameByTime, int32_t value, uint32_t colour, const std::filesystem::path& text) {
    {
        const std::lock_guard lock(m_osdLock);
        if ((m_snapshotRequest[0].load() != 0 && m_snapshotRequest[1].load() != 0) || text.empty()) {
            return 0;
        }
        m_snapshot.nameByTime = nameByTime;
        m_snapshot.value = value;
        m_snapshot.colour = colour;
        m_snapshot.text = text;
        for (auto& request : m_snapshotRequest) {
            request = 1;
        }
    }
    // A paused picture is drawn again now, and saved with it.
    RedrawVideo();
    return 1;
}

void RMCtrl::CancelSnapShot() {
    const std::lock_guard lock(m_osdLock);
    for (auto& request : m_snapshotRequest) {
        request = 0;
    }
}

int RMCtrl::OnSnapShoting(int channel, const _frame_t& frame, std::filesystem::path& outPath,
                          const AVFrame& decoded) {
    if (channel < 0 || channel >= kChannelCount) {
        return 0;
    }
    const std::lock_guard lock(m_osdLock);
    return WriteSnapshot(frame, outPath, decoded);
}

std::filesystem::path RMCtrl::NextSnapshotPath(std::time_t frameTime) {
    if (!m_snapshot.nameByTime) {
        return SnapshotFilePath(m_snapshot.text);
    }
    if (frameTime == m_snapshot.previousTime && m_abort.load() != 1) {
        ++m_snapshot.counter;
    } else {
        m_snapshot.counter = 0;
        m_snapshot.previousTime = frameTime;
    }
    return SnapshotByTimePath(m_snapshot.text, SnapshotTimeText(frameTime), m_snapshot.counter);
}

int RMCtrl::WriteSnapshot(const _frame_t& frame, std::filesystem::path& outPath, const AVFrame& decoded) {
    outPath = NextSnapshotPath(static_cast<std::time_t>(frame.time));
    // The picture at its decoded size, from its own pixel format (motion JPEG
    // decodes to 4:2:2, H.264 to 4:2:0).
    std::vector<uint8_t> jpeg = EncodeSnapshotPicture(decoded);
    if (jpeg.empty()) {
        return 0;
    }
    // Only a fix carries position data of this frame: state 0 would write the
    // values of an earlier frame, possibly of another file.
    bool saved = false;
    if (frame.gpsState == FRAME_GPS_FIX) {
        _frame_t copy = frame;
        copy.data = jpeg.data();
        copy.fsize = static_cast<uint32_t>(jpeg.size());
        saved = SaveJpegWithGps(copy, outPath) == 0;
    } else {
        saved = SaveJPEG2(jpeg, outPath);
    }
    return saved ? 1 : 0;
}

}  // namespace qlx
