#include "FakeEngine.h"

#include <algorithm>

namespace qlx::ui::testing {

EngineHandle FakeEngine::RMCreateCtrl() {
    calls.push_back("RMCreateCtrl");
    return failCreate ? nullptr : &m_owner;
}

void FakeEngine::RMDestroyCtrl(EngineHandle) {
    calls.push_back("RMDestroyCtrl");
}

void FakeEngine::RMSetNotifyWindow(EngineHandle, const WindowHandle& window, std::uintptr_t) {
    calls.push_back("RMSetNotifyWindow");
    notify = window;
}

void FakeEngine::RMSetVideoWindows(EngineHandle, PresentTarget* ch1, PresentTarget* ch2) {
    calls.push_back("RMSetVideoWindows");
    channel1 = ch1;
    channel2 = ch2;
}

PlayerHandle FakeEngine::RMCreatePlayer(EngineHandle owner) {
    calls.push_back("RMCreatePlayer");
    return owner != nullptr ? &m_player : nullptr;
}

void FakeEngine::RMDestroyPlayer(PlayerHandle) {
    calls.push_back("RMDestroyPlayer");
}

void FakeEngine::RMSetOsdFlags(PlayerHandle, int first, int second) {
    calls.push_back("RMSetOsdFlags(" + std::to_string(first) + "," + std::to_string(second) + ")");
}

void FakeEngine::RMSetRotate180(EngineHandle, bool on) {
    calls.push_back(std::string("RMSetRotate180(") + (on ? "1" : "0") + ")");
}

void FakeEngine::RMSetKeepAspect(EngineHandle, bool keep) {
    calls.push_back(std::string("RMSetKeepAspect(") + (keep ? "1" : "0") + ")");
}

void FakeEngine::RMStop(PlayerHandle) {
    calls.push_back("RMStop");
}

int FakeEngine::RMCloseFile(PlayerHandle) {
    calls.push_back("RMCloseFile");
    const bool was = open;
    open = false;
    playing = false;
    return was ? 0 : -1;
}

void FakeEngine::RMStopSourceBox(EngineHandle) {
    calls.push_back("RMStopSourceBox");
}

void FakeEngine::RMCloseCard() {
    calls.push_back("RMCloseCard");
}

void FakeEngine::RMSetCardPath(EngineHandle, const std::filesystem::path& cardPath) {
    calls.push_back("RMSetCardPath(" + cardPath.string() + ")");
}

bool FakeEngine::RMIsOpen(PlayerHandle) {
    return open;
}

bool FakeEngine::RMIsPlaying(PlayerHandle) {
    return playing;
}

void FakeEngine::RMRedrawVideo() {
    calls.push_back("RMRedrawVideo");
}

int FakeEngine::RMSetSegment(PlayerHandle, int first, int last) {
    calls.push_back("RMSetSegment(" + std::to_string(first) + "," + std::to_string(last) + ")");
    return 0;
}

int FakeEngine::IndexOf(const std::string& call) const {
    const auto it = std::find(calls.begin(), calls.end(), call);
    return it == calls.end() ? -1 : static_cast<int>(it - calls.begin());
}

std::vector<std::string> FakeEngine::CallsSince(std::size_t mark) const {
    return {calls.begin() + static_cast<std::ptrdiff_t>(std::min(mark, calls.size())), calls.end()};
}

RMFileInfo FakeClip(uint8_t second) {
    RMFileInfo info;
    info.header.startTime = {24, 6, 1, 8, 0, second};
    info.header.frameCount = 60;
    info.header.frameRate = 30;
    info.header.resolution = 6;
    info.header.sizeMiB = 1;
    return info;
}

int FakeEngine::RMSetContainerType(PlayerHandle, int kind) {
    calls.push_back("RMSetContainerType(" + std::to_string(kind) + ")");
    return 0;
}

int FakeEngine::RMLoadFileListEx(PlayerHandle, std::vector<std::filesystem::path> paths) {
    calls.push_back("RMLoadFileListEx(" + std::to_string(paths.size()) + ")");
    if (failLoad) {
        loaded.clear();
        return 0;
    }
    std::sort(paths.begin(), paths.end());
    loaded = std::move(paths);
    return static_cast<int>(loaded.size());
}

std::vector<std::filesystem::path> FakeEngine::RMGetFilePathList(PlayerHandle) {
    calls.push_back("RMGetFilePathList");
    return loaded;
}

std::vector<RMFileInfo> FakeEngine::RMGetFileInfos(PlayerHandle) {
    calls.push_back("RMGetFileInfos");
    if (loaded.empty()) return {};
    return std::vector<RMFileInfo>(infos.begin(), infos.begin() + static_cast<std::ptrdiff_t>(std::min(infos.size(), loaded.size())));
}

int FakeEngine::RMPlayFile(PlayerHandle, int index) {
    calls.push_back("RMPlayFile(" + std::to_string(index) + ")");
    if (index < 0 || static_cast<std::size_t>(index) >= loaded.size()) return -1;
    open = true;
    playing = false;
    return 0;
}

bool FakeEngine::RMPlay(PlayerHandle) {
    calls.push_back("RMPlay");
    if (!open) return true;
    playing = true;
    return false;
}

int FakeEngine::RMPause(PlayerHandle) {
    calls.push_back("RMPause");
    playing = false;
    return 0;
}

int FakeEngine::RMSeek(PlayerHandle, int frame) {
    calls.push_back("RMSeek(" + std::to_string(frame) + ")");
    return frame - frame % std::max(seekKeyEvery, 1);
}

void FakeEngine::RMSetSpeed(PlayerHandle, int index) {
    calls.push_back("RMSetSpeed(" + std::to_string(index) + ")");
}

void FakeEngine::RMSetVolume(int level) {
    calls.push_back("RMSetVolume(" + std::to_string(level) + ")");
}

}  // namespace qlx::ui::testing
