// The flat interface's card functions: the one card file system of the
// process, and the card writer of the engine owner.

#include "engine/rm/RM.h"
#include "engine/rm/RMCtrl.h"
#include "engine/rm/RMKeptHandles.h"
#include "formats/card/QDiskSystem.h"

namespace qlx {
namespace {

// The card writer's results of its password check.
constexpr int kPasswordAccepted = 0;

// The view borrows the characters of the given path and copies nothing, so it is good only while
// that path lives unchanged. The functions below build it as a call argument and never store it.
std::string_view DriveText(const std::filesystem::path& drive) {
    return drive.native();
}

}  // namespace

// Two card objects take part: the kept owner's card writer checks the password, and only after
// that does the process-wide card file system open the drive. The owner comes from RMKeptHandles
// because this call, unlike the password functions below, is not given one. A check result that is
// neither success nor a denial comes back as RM_NO_ENGINE, the same value as for no owner.
int RMOpenCard(const std::filesystem::path& drive, std::u16string_view password) {
    RMCtrl* owner = RMKeptHandles::Instance().Owner();
    if (owner == nullptr) {
        return RM_NO_ENGINE;
    }
    const int check = owner->GetDiskSystem().CheckCardPassword(DriveText(drive), password);
    // This test has to stay ahead of the general one below, which would fold the denial into
    // RM_NO_ENGINE.
    if (check == RM_ACCESS_DENIED) {
        // A card the user may not read says so, rather than "wrong password".
        return RM_CARD_ACCESS_DENIED;
    }
    if (check != kPasswordAccepted) {
        return RM_NO_ENGINE;
    }
    QDiskSystem& card = QDiskSystem::Instance();
    // Set before Init, so that the callback is already in place for events raised while the card
    // opens.
    card.SetEventCallback(RMOnCardEvent);
    return card.Init(DriveText(drive), CARD_INIT_OPEN);
}

bool RMIsCardOpen() {
    return QDiskSystem::Instance().IsOpen();
}

void RMCloseCard() {
    QDiskSystem::Instance().Close();
}

int RMLoadCardEntries() {
    return QDiskSystem::Instance().LoadFileEntry();
}

// Replaces whatever the caller's vector held, then returns that same vector, so the result lives
// as long as the caller's object.
std::vector<GPSLOG_LIST>& RMLoadGpsLog(std::vector<GPSLOG_LIST>& out) {
    out = QDiskSystem::Instance().LoadGpsLog();
    return out;
}

// Hands back the writer's own result without the mapping done in RMOpenCard, so a denied card
// shows here as RM_ACCESS_DENIED.
int RMCheckCardPassword(RMCtrl* owner, const std::filesystem::path& drive, std::u16string_view password) {
    return owner != nullptr ? owner->GetDiskSystem().CheckCardPassword(DriveText(drive), password) : RM_NO_ENGINE;
}

int RMChangeCardPassword(RMCtrl* owner, const std::filesystem::path& drive, std::u16string_view oldPassword,
                         std::u16string_view newPassword) {
    return owner != nullptr ? owner->GetDiskSystem().ChangeCardPassword(DriveText(drive), oldPassword, newPassword)
                            : RM_NO_ENGINE;
}

// Without an owner the error is -1 and the callback is never called; otherwise the error is left
// to the writer, which gets it by reference.
bool RMFormatCard(RMCtrl* owner, const std::filesystem::path& drive, std::span<const uint8_t> partitionTemplate,
                  CardProgressCallback callback, void* context, int& error) {
    if (owner == nullptr) {
        error = -1;
        return false;
    }
    return owner->GetDiskSystem().FormatCard(DriveText(drive), partitionTemplate, callback, context, error);
}

// There is no error output here, so false stands both for a missing owner and for a failure in the
// writer.
bool RMRemoveCardFormat(RMCtrl* owner, const std::filesystem::path& drive, CardProgressCallback callback,
                        void* context) {
    return owner != nullptr && owner->GetDiskSystem().RemoveCardFormat(DriveText(drive), callback, context);
}

int RMUploadFirmware(RMCtrl* owner, const std::filesystem::path& drive, std::span<const uint8_t> image,
                     uint32_t checksum, uint32_t checkWord, uint32_t target) {
    return owner != nullptr ? owner->GetDiskSystem().UploadFirmware(DriveText(drive), image, checksum, checkWord, target)
                            : RM_NO_ENGINE;
}

int RMWriteDeviceSetting(RMCtrl* owner, const std::filesystem::path& drive, uint8_t resolution, uint8_t frameRate,
                         uint8_t tvOut, uint8_t microphone, uint8_t x, uint8_t y, uint8_t z) {
    return owner != nullptr ? owner->GetDiskSystem().WriteDeviceSetting(DriveText(drive), resolution, frameRate, tvOut,
                                                                        microphone, x, y, z)
                            : RM_NO_ENGINE;
}

int RMWriteTimeZone(RMCtrl* owner, const std::filesystem::path& drive, int8_t zone) {
    return owner != nullptr ? owner->GetDiskSystem().WriteTimeZone(DriveText(drive), zone) : RM_NO_ENGINE;
}

int RMRunSpeedTest(RMCtrl* owner, const std::filesystem::path& drive, CardProgressCallback callback, void* context) {
    return owner != nullptr ? owner->GetDiskSystem().RunSpeedTest(DriveText(drive), callback, context) : RM_NO_ENGINE;
}

}  // namespace qlx
