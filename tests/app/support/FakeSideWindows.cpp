/*
 * Supplies map and G-sensor windows that are plain widgets and report what is asked of them
 * through Log. The factory notes each creation in a shared state and hands that state on; each
 * window enters itself there while it lives, so a test can reach the current one. What the map
 * answers comes from the track in that state, what the G-sensor window answers from the samples it
 * was last given.
 */
#include "FakeSideWindows.h"

#include "platform/WindowMessages.h"

#include <algorithm>

namespace qlx::ui::testing {

bool FakeSideState::Called(const std::string& call) const {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

std::size_t FakeSideState::Count(const std::string& call) const {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

FakeMapWindow::FakeMapWindow(std::shared_ptr<FakeSideState> state, QWidget* parent)
    : m_state(std::move(state)), m_widget(std::make_unique<QWidget>(parent)) {
    m_widget->setObjectName(QStringLiteral("fake-map"));
    // Hidden explicitly, so that showing the parent does not show this child with it.
    m_widget->hide();
    m_state->map = this;
}

FakeMapWindow::~FakeMapWindow() {
    // Only its own entry is cleared: when a replacement was made before this window went, the
    // pointer already belongs to the newer one.
    if (m_state->map == this) m_state->map = nullptr;
}

void FakeMapWindow::SetMark(const _GpsValEntry& entry, bool showInfo) {
    lastMark = entry;
    Log(std::string("SetMark(") + (showInfo ? "1" : "0") + ")");
}

bool FakeMapWindow::LoadGpsTrack(int number) {
    Log("LoadGpsTrack(" + std::to_string(number) + ")");
    // The number is only logged; every number gets the same track. A failed load also ends the
    // effect of an earlier good one.
    m_loaded = m_state->trackLoads && !m_state->track.empty();
    return m_loaded;
}

std::optional<_GpsValEntry> FakeMapWindow::GetGpsEntryAt(int frame) const {
    if (!m_loaded || m_state->track.empty()) return std::nullopt;
    const auto& track = m_state->track;
    // Takes the first entry at or after the frame, so the track must be in rising order. With
    // entries at 0, 30 and 60, frame 31 gives the one at 60, and frame 90 gives the last one
    // again. The copy then carries the frame asked for.
    auto it = std::find_if(track.begin(), track.end(), [&](const _GpsValEntry& e) { return e.index >= frame; });
    _GpsValEntry entry = it == track.end() ? track.back() : *it;
    entry.index = frame;
    return entry;
}

void FakeMapWindow::DrawRoute(bool isStart, bool isFreePos) {
    Log(std::string("DrawRoute(") + (isStart ? "1" : "0") + "," + (isFreePos ? "1" : "0") + ")");
}

FakeGSensorWindow::FakeGSensorWindow(std::shared_ptr<FakeSideState> state, GSensorHost& host, QWidget* parent)
    : m_state(std::move(state)), m_host(host), m_widget(std::make_unique<QWidget>(parent)) {
    m_widget->setObjectName(QStringLiteral("fake-gsensor"));
    m_state->gsensor = this;
    ++m_state->gsensorMade;
}

FakeGSensorWindow::~FakeGSensorWindow() {
    if (m_state->gsensor == this) m_state->gsensor = nullptr;
}

void FakeGSensorWindow::CloseFromWindow() {
    // Log still uses this object afterwards, so the host must not destroy the window during the
    // call.
    m_host.SendToMainWindow(WM_KV_GSENSOR_CLOSED, 0, 0);
    Log("closed");
}

void FakeGSensorWindow::SetBackColor(const QColor& colour) {
    backColour = colour;
    Log("SetBackColor");
}

void FakeGSensorWindow::SetSamples(GSensorTablePtr table) {
    samples = std::move(table);
    Log("SetSamples");
}

void FakeGSensorWindow::SetSampleInfo(const GSensorInfo& value) {
    info = value;
    Log("SetSampleInfo");
}

void FakeGSensorWindow::ResetSampleInfo(const GSensorInfo& value) {
    info = value;
    Log("ResetSampleInfo");
}

void FakeGSensorWindow::SetPosition(int x, int frame) {
    Log("SetPosition(" + std::to_string(x) + "," + std::to_string(frame) + ")");
}

std::optional<GSensorWindowLink::Sample> FakeGSensorWindow::GetSampleAt(int frame, int frames) const {
    // The size check also protects the subtraction below, which would wrap around for an empty
    // table.
    if (samples == nullptr || samples->empty() || frames <= 0) return std::nullopt;
    // Spreads the frames evenly over the table: with 101 samples and 200 frames, frame 50 gives 50
    // * 100 / 200 = sample 25. Frames past the end get the last sample.
    const std::size_t i = static_cast<std::size_t>(frame) * (samples->size() - 1) / static_cast<std::size_t>(frames);
    const GSensorTableEntry& e = (*samples)[std::min(i, samples->size() - 1)];
    // A raw value of 512 is 1.0, so 256 gives 0.5.
    return Sample{e.x / 512.0, e.y / 512.0, e.z / 512.0};
}

void FakeGSensorWindow::DrawValues(double, double, double) {
    Log("DrawValues");
}

void FakeGSensorWindow::SendCrashPoints(int number, bool trackLoaded) {
    Log("SendCrashPoints(" + std::to_string(number) + "," + (trackLoaded ? "1" : "0") + ")");
}

std::unique_ptr<MapWindowLink> FakeSideWindowFactory::MakeMapWindow(MapHost&, QWidget* parent) {
    m_state->calls.push_back("MakeMapWindow");
    return std::make_unique<FakeMapWindow>(m_state, parent);
}

std::unique_ptr<GSensorWindowLink> FakeSideWindowFactory::MakeGSensorWindow(GSensorHost& host, QWidget* parent) {
    m_state->calls.push_back("MakeGSensorWindow");
    return std::make_unique<FakeGSensorWindow>(m_state, host, parent);
}

}  // namespace qlx::ui::testing
