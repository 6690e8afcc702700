// The engine owner's on-screen text: the snapshot message and the speed text
// drawn into each frame the video output draws, and the source rectangle.

#include "engine/rm/RMCtrl.h"

#include <array>

#include "engine/rm/SnapshotNames.h"
#include "engine/rm/SpeedCodes.h"
#include "platform/WindowMessages.h"

namespace qlx {
namespace {

constexpr int kMessageX = 20;
constexpr int kMessageLine1Y = 20;
constexpr int kMessageLine2YLarge = 60;
constexpr int kMessageLine2YSmall = 48;
constexpr int kSpeedTextYSmall = 4;
constexpr int kSpeedTextYLarge = 16;
constexpr int kSmallSurfaceWidth = 640;
constexpr int kSmallSurfaceHeight = 480;
constexpr uint32_t kOutlineColour = 0x000000;
// Source rectangles leave out the picture's rightmost columns.
constexpr int kSourceRightTrim = 5;

// Where the outline copies go, around the text's point (as the recorder's
// viewer draws them, with two of the corners twice).
constexpr std::array<std::array<int, 2>, 8> kOutlineSteps = {{
    {-1, -1}, {-1, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {-1, 1}, {1, 1},
}};

}  // namespace

void RMCtrl::DrawOsd(int channel, Surface& surface, const _frame_t& frame, int32_t speedCode, PixelSize outputSize,
                     const AVFrame& decoded) {
    if (channel < 0 || channel >= kChannelCount) {
        return;
    }
    const size_t index = static_cast<size_t>(channel);
    // The lock spans the whole drawing, because the request, the message state and the snapshot's
    // name fields are shared with SnapShot, CancelSnapShot and ResetSnapShotMessage. It is also
    // why WriteSnapshot is called here directly: OnSnapShoting would take the same lock again.
    const std::lock_guard lock(m_osdLock);
    // SnapShot raises the request of every channel, and each channel answers its own with the
    // frame it draws. Two channels drawing after one request therefore write two files.
    if (m_snapshotRequest[index].load() != 0) {
        std::filesystem::path path;
        const int written = WriteSnapshot(frame, path, decoded);
        m_snapshot.shownPath = path;
        // Only a snapshot by time says so on the picture.
        m_snapshot.messageShown = written != 0 && m_snapshot.nameByTime;
        // The request is cleared whether or not the file was written, so a failed write is not
        // tried again with the next frame. The done flag means only that an attempt was made; the
        // posted message carries the result as 1 or 0.
        m_snapshotRequest[index] = 0;
        m_snapshotDone[index] = 1;
        PostToOwner(WM_KV_SNAPSHOT_DONE, written != 0 ? 1 : 0, path);
    } else if (m_snapshot.messageTrigger != 0) {
        // A trigger without a request shows the message for the path of the last snapshot, with
        // the count starting from kMessageTriggerCounter instead of 0.
        m_snapshot.messageShown = true;
        m_snapshot.messageFrames = kMessageTriggerCounter;
    }
    if (m_snapshot.messageShown) {
        DrawSnapshotMessage(surface, outputSize);
        // The message lasts a number of drawn frames, not a time. The count is tested after
        // drawing, so a message that starts from 0 is drawn kMessageFrames + 1 times. Both
        // channels advance the same count.
        if (++m_snapshot.messageFrames > kMessageFrames) {
            m_snapshotDone[index] = 0;
            m_snapshot.messageTrigger = 0;
            m_snapshot.messageFrames = 0;
            m_snapshot.messageShown = false;
        }
    }
    // This check stands before the only use of the code as an index into kSpeedTexts, so
    // DrawSpeedText must not be called with a code that has not passed it.
    if (IsSpeedTextCode(speedCode) && m_abort.load() == 0) {
        DrawSpeedText(surface, speedCode, outputSize);
    }
}

// Reads m_snapshot.shownPath, so the caller must hold m_osdLock, as DrawOsd does.
void RMCtrl::DrawSnapshotMessage(Surface& surface, PixelSize picture) {
    // Font size and line distance change together: the second line starts 40 pixels below the
    // first in the large layout and 28 in the small one.
    const bool large = picture.width >= kMessageWideFrom;
    const TextFont font{large ? kMessageTenthsLarge : kMessageTenthsSmall, false};
    DrawOutlinedText(surface, kMessageX, kMessageLine1Y, SnapshotMessageLine(m_snapshot.shownPath), font, kOsdGreen,
                     kOutlineOffset, picture);
    DrawOutlinedText(surface, kMessageX, large ? kMessageLine2YLarge : kMessageLine2YSmall, kSnapshotSavedText, font,
                     kOsdGreen, kOutlineOffset, picture);
}

void RMCtrl::DrawSpeedText(Surface& surface, int32_t speedCode, PixelSize picture) {
    // A stored size with a zero side is not usable yet; the surface being drawn on then gives the
    // size.
    PixelSize surfaceSize = GetSurfaceSize();
    if (surfaceSize.width == 0 || surfaceSize.height == 0) {
        surfaceSize = surface.Size();
    }
    // One short side is enough for the small layout: 720x480 puts the text at y 16, 720x288 at y
    // 4.
    const bool small = surfaceSize.width < kSmallSurfaceWidth || surfaceSize.height < kSmallSurfaceHeight;
    const int y = small ? kSpeedTextYSmall : kSpeedTextYLarge;
    // The scaled picture's width, so the text sits inside what the view shows.
    const int width = m_settings.Load().displayMode == kDisplayLeftHalf ? picture.width / 2 : picture.width;
    const TextFont font{kSpeedTextTenths, true};
    DrawOutlinedText(surface, width - kSpeedTextFromRight, y, kSpeedTexts[static_cast<size_t>(speedCode)], font,
                     kOsdGreen, kOutlineOffset, picture);
}

void RMCtrl::DrawOutlinedText(Surface& surface, int x, int y, std::u16string_view text, const TextFont& font,
                              uint32_t rgb, int offset, PixelSize picture) {
    TextPainter& painter = Painter();
    TextPlacement placement;
    placement.rotate180 = m_settings.Load().rotate180;
    placement.picture = picture;
    // The outline copies go first so that the coloured text, drawn last at the exact point, covers
    // their middle. With a point of 20, 20 and an offset of 2, the first copy lands at 18, 18.
    for (const auto& step : kOutlineSteps) {
        placement.x = x + step[0] * offset;
        placement.y = y + step[1] * offset;
        painter.DrawText(surface, placement, text, font, kOutlineColour);
    }
    placement.x = x;
    placement.y = y;
    painter.DrawText(surface, placement, text, font, rgb);
}

PixelRect RMCtrl::GetSourceRect() const {
    const auto [left, top, right, bottom] = m_sourceRect;
    // The stored rectangle counts only when all four edges are non-zero; one that starts at left 0
    // or top 0 falls through to the margins below.
    if (left != 0 && top != 0 && right != 0 && bottom != 0) {
        return {left, top, right - kSourceRightTrim, bottom};
    }
    const PixelSize surface = GetSurfaceSize();
    const int w = surface.width;
    const int h = surface.height;
    size_t pair = 3;
    // The order matters, since 720x480 would also pass the second test. 720x480 takes pair 0,
    // 720x288 pair 2, 352x288 pair 1, and other sizes such as 640x480 keep pair 3.
    if (w >= 720 && h >= 480) {
        pair = 0;
    } else if (w >= 720 && h >= 240) {
        pair = 2;
    } else if (w == 352 && (h == 288 || h == 240)) {
        pair = 1;
    }
    const auto [marginLeft, marginRight] = m_margins[pair];
    // With a width of 720 and margins of 8 on both sides, the rectangle runs from 8 to 707: 720 -
    // 8 - 5.
    return {marginLeft, 0, w - marginRight - kSourceRightTrim, h};
}

// Ends the message only: a pending request or a trigger that is still set can show it again with
// the next frame.
void RMCtrl::ResetSnapShotMessage() {
    const std::lock_guard lock(m_osdLock);
    m_snapshot.messageFrames = 0;
    m_snapshot.messageShown = false;
}

bool RMCtrl::IsSnapShotMessageShown() const {
    const std::lock_guard lock(m_osdLock);
    return m_snapshot.messageShown;
}

// Reads the atomic flag without m_osdLock, so a caller does not wait for a frame that is being
// drawn.
bool RMCtrl::IsSnapShotDone(int channel) const {
    return channel >= 0 && channel < kChannelCount && m_snapshotDone[static_cast<size_t>(channel)].load() != 0;
}

}  // namespace qlx
