#pragma once
// What the video view needs of the main window: its state flags and the
// thumbnail, full-screen and menu operations. The main window implements it;
// tests use a fake.

#include <QPoint>
#include <QRect>

class QWidget;

namespace qlx::ui {

class VideoViewHost {
public:
    virtual ~VideoViewHost() = default;

    virtual QWidget* HostWindow() = 0;
    virtual bool IsWaitBusy() const = 0;     // a wait-dialog job runs
    virtual bool IsFileJobBusy() const = 0;  // a file operation on selected recordings runs
    virtual bool IsViewsLocked() const = 0;  // a clip job or list delete runs
    virtual bool IsThumbnailShown() const = 0;
    // 16/9 or 4/3 by the current recording's resolution code, 0 without one.
    virtual double GetCurrentAspect() const = 0;
    virtual bool IsPaused() const = 0;
    virtual bool IsKeepAspect() const = 0;
    virtual int ControlState() const = 0;
    virtual bool IsPlaying() const = 0;
    // The main window's view-full-screen flag and the view's window-mode rectangle.
    virtual bool IsViewFullScreen() const = 0;
    virtual void SetViewFullScreen(bool on, const QRect& windowRect) = 0;

    virtual void EnterFullScreen(QWidget* parent, const QRect& rect) = 0;
    virtual void LeaveFullScreen() = 0;
    virtual void OnFullScreenChanged(int flag) = 0;

    virtual void ShowThumbnails(bool force, bool keepFullScreen) = 0;
    virtual void ShowCurrentPhoto() = 0;
    virtual bool HitThumbnail(const QPoint& point) = 0;
    virtual int CurrentThumbnailCell() const = 0;
    virtual void OpenThumbnail(int cell, int flag) = 0;
    // Redraws the thumbnail page around the file list's selected recording.
    virtual void RedrawThumbnailPageAroundSelection(int rows) = 0;
    virtual bool IsEmptyThumbnailArea(const QPoint& point) = 0;
    virtual void PreviousThumbnailPage() = 0;

    // A command of the view's context menu.
    virtual void OnViewMenuCommand(int command) = 0;
    // Has the engine present its kept picture again: a picture handed over while
    // the view had no size (before the window was shown) could not be placed.
    virtual void RedrawVideo() = 0;
};

}  // namespace qlx::ui
