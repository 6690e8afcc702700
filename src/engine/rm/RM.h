#pragma once
// The engine's flat interface: the user interface reaches everything of the
// engine through these functions, over two opaque handles: the engine owner
// (RMCreateCtrl) and the player (RMCreatePlayer). Each function forwards to one
// operation of one object, with at most a guard, a table look-up or a copy of
// its arguments; they run on the caller's thread (the user-interface thread or
// a wait-dialog worker, one call at a time) and report only by their results.
//
// The interface keeps the owner given to RMCreatePlayer and the player it made
// (the card-presence thread reads the owner); functions marked "kept owner" use
// that owner whatever handle they are given and do nothing without one.
//
// Texts are UTF-16 (std::u16string), paths and drive texts std::filesystem::path
// (UTF-8). A drive text names a card drive as the card locator knows it: an
// image file, a device node or a mount point.
//
// The engine answers with window messages (platform/WindowMessages.h) posted
// to the notify window, wParam the owner. Data travels as the message's payload
// (WindowMessage::payload, read with PayloadOf<T>), owned by the message and
// freed with it whether or not it is delivered; the receiver frees nothing:
//   WM_KV_GPS_UPDATE      _GpsValEntry (a copy)
//   WM_KV_GSENSOR_INFO    GSensorInfo (a copy)
//   WM_KV_GSENSOR_DATA    GSensorTablePtr (shared, never changed once posted)
//   WM_KV_EVENT_MARK      std::vector<uint8_t> (a copy of the user record)
//   WM_KV_SNAPSHOT_DONE   std::filesystem::path (the file a snapshot went to),
//                         lParam 1 when it was written

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/clip/JobEntry.h"
#include "engine/media/RMFileInfo.h"
#include "engine/media/SideDataRecords.h"
#include "engine/output/GpsValEntry.h"
#include "engine/rm/TextPainter.h"
#include "formats/card/CardLayout.h"
#include "formats/card/DiskSystem.h"
#include "formats/core/EventCallbackRegistry.h"
#include "formats/core/RMCodecInstance.h"
#include "formats/core/RecorderData.h"
#include "platform/ClockSource.h"
#include "platform/PresentTarget.h"
#include "platform/WindowHandle.h"

namespace qlx {

class MediaPlayCtrl;
class MyAudio;
class RMCtrl;
class TextMaskRenderer;

// Results of the flat interface.
inline constexpr int RM_NO_ENGINE = -99;       // no engine owner, or the card password check failed
inline constexpr int RM_ACCESS_DENIED = -13;   // the card writer's access denied
inline constexpr int RM_CARD_ACCESS_DENIED = -8;  // the card open's access denied

// Container kinds of RMSetContainerType.
inline constexpr int RM_KIND_AVI = 1;
inline constexpr int RM_KIND_CARD = 2;
inline constexpr int RM_KIND_QUICKTIME = 4;

// What the player runs on; the defaults are the system clock and the process's
// sound output. Tests and the play harness hand a clock they drive and a sound
// output on the virtual device.
struct RMPlayerSetup {
    ClockSource* clock = nullptr;
    MyAudio* audio = nullptr;
};

// Engine and windows.
RMCtrl* RMCreateCtrl();
void RMDestroyCtrl(RMCtrl* owner);
void RMSetNotifyWindow(RMCtrl* owner, WindowHandle window, uintptr_t user);
void RMSetVideoWindows(RMCtrl* owner, PresentTarget* channel0, PresentTarget* channel1);
// The on-screen text's painter and the time caption's renderer (null: the
// built-in bitmap fonts); the caption renderer before RMCreatePlayer.
void RMSetTextPainter(RMCtrl* owner, std::shared_ptr<TextPainter> painter);
void RMSetCaptionRenderer(RMCtrl* owner, std::shared_ptr<const TextMaskRenderer> renderer);
// Once per process: later calls return the player unchanged.
MediaPlayCtrl* RMCreatePlayer(RMCtrl* owner);
MediaPlayCtrl* RMCreatePlayer(RMCtrl* owner, const RMPlayerSetup& setup);
void RMDestroyPlayer(MediaPlayCtrl* player);
// The card event callback: WM_KV_CARD_REMOVED through the kept owner.
void RMOnCardEvent(int32_t code);
int RMRegisterEventCallback(const void* ignored, uint32_t id, EventCallback callback, uintptr_t user);
// The owner's source kind (1 for a "car2" source, else 0).
int32_t RMSetSourceUrl(RMCtrl* owner, std::u16string_view text);
std::u16string RMGetSourceUrl(const RMCtrl* owner);

// Files and the list.
int RMSetContainerType(MediaPlayCtrl* player, int32_t kind);
// Each load returns the number of entries in the loaded list.
int32_t RMLoadFile(MediaPlayCtrl* player, const std::filesystem::path& path);
int32_t RMLoadFileList(MediaPlayCtrl* player, const std::filesystem::path& folder);
int32_t RMLoadFileListEx(MediaPlayCtrl* player, std::vector<std::filesystem::path> paths);
std::vector<std::filesystem::path>& RMGetFilePathList(std::vector<std::filesystem::path>& out,
                                                      MediaPlayCtrl* player);
// The entries stay valid until the next load or RMSetContainerType.
const RMFileInfo* RMGetFirstFileInfo(MediaPlayCtrl* player, int32_t* index);
const RMFileInfo* RMGetNextFileInfo(MediaPlayCtrl* player, const RMFileInfo* entry);
int RMOpenFile(MediaPlayCtrl* player, const std::filesystem::path& path);
// Opens the list entry without playing: 0, -1 outside the list, or the open result.
int RMPlayFile(MediaPlayCtrl* player, int32_t index);
int RMCloseFile(MediaPlayCtrl* player);
int RMSetSegment(MediaPlayCtrl* player, int32_t first, int32_t last);
// Replaces out with the GPS records of count files from index on; true when
// out is not empty.
bool RMGetGPSData(MediaPlayCtrl* player, std::vector<_GpsValEntry>& out, int32_t index, int32_t count);
// The user-data table of a list entry and its payload, which become the
// caller's: 0, or -1 (outputs untouched) outside the list, without a player or
// when the file gives no table.
int RMGetUserDataTable(MediaPlayCtrl* player, int32_t index, std::unique_ptr<UserDataEntry[]>& table,
                       uint32_t& tableBytes, RMDataPtr& payload, uint32_t& payloadBytes);
bool RMDumpIqCsv(MediaPlayCtrl* player, const std::filesystem::path& path);
// Thumbnail page: the first picture of list entry index as width x height BGRA
// (4 bytes per pixel, rows packed) in bgra, read with a reader and decoder of
// its own (the current file and the GPS reader stay as they are). 0, or -1
// (bgra empty) without a player, outside the list or when it does not decode.
// Safe on several threads at once while no list is loaded.
int RMGetFirstFrame(const MediaPlayCtrl* player, int32_t index, int32_t width, int32_t height,
                    std::vector<uint8_t>& bgra);

// Transport; each also sets the kept owner's play-state mirror.
// False while playback runs, true when nothing is open.
bool RMPlay(MediaPlayCtrl* player);
int RMPause(MediaPlayCtrl* player);
int RMStop(MediaPlayCtrl* player);
int RMSeek(MediaPlayCtrl* player, int32_t frame);
bool RMIsPlaying(MediaPlayCtrl* player);
bool RMIsOpen(MediaPlayCtrl* player);
// Speed index 0 to 8, 4 normal.
void RMSetSpeed(MediaPlayCtrl* player, int32_t index);
void RMSetPlayMode(MediaPlayCtrl* player, int32_t mode);

// Output settings, on the kept owner.
// Level 0 to 10 (10 and above full, 0 and below mute).
void RMSetVolume(const void* ignored, int32_t level);
// The volume of a level in hundredths of a decibel, -10000 to 0.
int32_t RMVolumeOfLevel(int32_t level);
void RMSetDisplayMode(const void* ignored, int32_t mode);
void RMSetRotate180(const void* ignored, bool on);
void RMSetKeepAspect(const void* ignored, bool keep);
// Percent offsets from the neutral picture (0 each).
void RMSetColorAdjust(const void* ignored, int32_t brightness, int32_t contrast, int32_t saturation);
void RMSetVideoVisible(const void* ignored, bool visible);
void RMSetOsdFlags(const void* ignored, int32_t first, int32_t second);
void RMRedrawVideo();
// The next drawn frame of each channel is saved as a JPEG file under the path
// (nameByTime: into the folder, named by the frame's time). 1 when taken.
int RMSnapShot(const void* ignored, bool nameByTime, int32_t value, uint32_t colour,
               const std::filesystem::path& pathOrFolder);
// Drops a snapshot request that no channel has drawn yet.
void RMCancelSnapShot();

// The card.
// The card password check, then the card file system's open: the open's result,
// -8 when the card cannot be read for lack of rights, -99 without a kept owner
// or when the password check fails otherwise.
int RMOpenCard(const std::filesystem::path& drive, std::u16string_view password);
bool RMIsCardOpen();
void RMCloseCard();
int RMLoadCardEntries();
std::vector<GPSLOG_LIST>& RMLoadGpsLog(std::vector<GPSLOG_LIST>& out);
// 0 accepted, -4 wrong, -13 access denied, -8 card of 2 GiB or less, -1 other
// failure, -99 without owner.
int RMCheckCardPassword(RMCtrl* owner, const std::filesystem::path& drive, std::u16string_view password);
int RMChangeCardPassword(RMCtrl* owner, const std::filesystem::path& drive, std::u16string_view oldPassword,
                         std::u16string_view newPassword);
bool RMFormatCard(RMCtrl* owner, const std::filesystem::path& drive, std::span<const uint8_t> partitionTemplate,
                  CardProgressCallback callback, void* context, int& error);
bool RMRemoveCardFormat(RMCtrl* owner, const std::filesystem::path& drive, CardProgressCallback callback,
                        void* context);
int RMUploadFirmware(RMCtrl* owner, const std::filesystem::path& drive, std::span<const uint8_t> image,
                     uint32_t checksum, uint32_t checkWord, uint32_t target);
int RMWriteDeviceSetting(RMCtrl* owner, const std::filesystem::path& drive, uint8_t resolution, uint8_t frameRate,
                         uint8_t tvOut, uint8_t microphone, uint8_t x, uint8_t y, uint8_t z);
int RMWriteTimeZone(RMCtrl* owner, const std::filesystem::path& drive, int8_t zone);
int RMRunSpeedTest(RMCtrl* owner, const std::filesystem::path& drive, CardProgressCallback callback, void* context);
// The card (its drive text) the clip worker's sector jobs open.
void RMSetCardPath(RMCtrl* owner, const std::filesystem::path& cardPath);

// Clip jobs: each sets a job of the clip worker and starts its thread, which
// reports with WM_KV_JOB_PROGRESS and ends with one WM_KV_JOB_DONE or
// WM_KV_JOB_FAILED (lParam -9). True when the job was set and started; false
// without entries, when the first entry has no output name, when a job runs
// already (it is left alone) or without an engine owner.
bool RMBackupFATByGroup(RMCtrl* owner, std::span<const JobEntry> entries, int32_t count, int32_t code);
bool RMBackupFATByTime(RMCtrl* owner, std::u16string_view text, const std::array<int32_t, 5>& values, int32_t code);
// On the kept owner: export card clips to AVI files, delete, unlock, repair
// card clips, KML of recordings.
bool RMRecordByGroup(const void* ignored, std::span<const JobEntry> entries, int32_t count, int32_t option);
bool RMDeleteByGroup(const void* ignored, std::span<const JobEntry> entries, int32_t count, int32_t option);
bool RMUnlockByGroup(const void* ignored, std::span<const JobEntry> entries, int32_t count, int32_t option);
bool RMRepairByGroup(const void* ignored, std::span<const JobEntry> entries, int32_t count, int32_t option);
bool RMKMLByGroup(const void* ignored, std::span<const JobEntry> entries, int32_t count, int32_t option);
// KML files of the card's GPS log (one per day) into the folder; false as
// above, and for a folder name over kJobNameUnits UTF-16 units.
inline constexpr size_t kJobNameUnits = 303;
bool RMKMLByGpsLog(const std::filesystem::path& folder, std::vector<GPSLOG_LIST> log);
// Stops the clip worker's job, if one runs (waits up to 10 s for it).
void RMStopSourceBox(RMCtrl* owner);
// The password and hint of the next export to AVI files: 0, or -1 (nothing
// changed) for a null password or one longer than 63 characters; a null hint
// is empty, a longer one keeps its first 127 units.
int RMSetExportPassword(const void* ignored, const char* password, const char16_t* hint);

}  // namespace qlx
