/*
 * Builds the player's container objects, chooses which of them the core decodes with, and walks
 * the loaded file list. The constructor and SetContainerType both look slots up through
 * ContainerOf and hand the first two of a kind to SetDecoders, keeping the first one's side-data
 * view as the current one. The list walkers share m_fileCursor, so a call to one moves the
 * position of the others. A GPS lease ties an open reader to its lock and gives up both together.
 */
#include "engine/media/MediaPlayCtrl.h"

#include <algorithm>
#include <new>
#include <utility>

#include "engine/output/MyAudio.h"
#include "formats/avi/RMAVICodec.h"
#include "formats/card/RMCardAVICodec.h"
#include "formats/qt/RMTCodec.h"

namespace qlx {
namespace {

// A failed allocation leaves a null slot instead of throwing; ContainerOf turns that into an empty
// Container.
template <class C>
void MakeContainers(std::array<std::unique_ptr<C>, 3>& objects) {
    for (auto& object : objects) {
        object.reset(new (std::nothrow) C());
    }
}

}  // namespace

// --- GpsReaderLease -----------------------------------------------------------

GpsReaderLease::GpsReaderLease(std::unique_lock<std::mutex> lock, MediaDecoderInstance* decoder,
                               MediaEncoderInstance* encoder, RMCodecInstance* sideData) noexcept
    : m_lock(std::move(lock)), m_decoder(decoder), m_encoder(encoder), m_sideData(sideData) {}

GpsReaderLease& GpsReaderLease::operator=(GpsReaderLease&& other) noexcept {
    if (this != &other) {
        // This lease's own reader must be closed while its own lock is still held, so Close comes
        // before the lock is replaced. The exchanges leave the other lease with null pointers, so
        // its destructor closes nothing.
        Close();
        m_lock = std::move(other.m_lock);
        m_decoder = std::exchange(other.m_decoder, nullptr);
        m_encoder = std::exchange(other.m_encoder, nullptr);
        m_sideData = std::exchange(other.m_sideData, nullptr);
    }
    return *this;
}

GpsReaderLease::~GpsReaderLease() {
    Close();
}

void GpsReaderLease::Close() {
    // The decoder is closed before the unlock, so the next holder of the lock does not find it
    // still in use. Clearing the pointers makes a second call, such as the destructor's after an
    // explicit Close, do nothing.
    if (m_decoder != nullptr) {
        m_decoder->Close();
    }
    m_decoder = nullptr;
    m_encoder = nullptr;
    m_sideData = nullptr;
    if (m_lock.owns_lock()) {
        m_lock.unlock();
    }
}

// --- MediaPlayCtrl ------------------------------------------------------------

MediaPlayCtrl::MediaPlayCtrl(MediaPlayerOwner* owner, ClockSource& clock, MyAudio* audio)
    : PlayCtrl(clock), m_pOwner(owner), m_pAudio(audio != nullptr ? audio : &MyAudio::Instance()) {
    MakeContainers(m_pAvi);
    MakeContainers(m_pCard);
    MakeContainers(m_pQt);
    // The kind used here has to match the initial value of m_nContainerType, because
    // OnDecoderReady searches the slots of that kind.
    const Container first = ContainerOf(CONTAINER_AVI, kDecoderA);
    m_pSideData = first.sideData;
    SetDecoders(first.decoder, ContainerOf(CONTAINER_AVI, kDecoderB).decoder);
    m_pAudio->Init();
}

MediaPlayCtrl::~MediaPlayCtrl() {
    // No thread of the core may call into this object once its members go.
    Close();
}

MediaPlayCtrl::Container MediaPlayCtrl::ContainerOf(int32_t kind, int slot) const noexcept {
    // The casts need the concrete type, so they are made here, once for the three classes; callers
    // then work with the base interfaces alone.
    const auto view = [](auto* object) {
        return object == nullptr ? Container{}
                                 : Container{static_cast<MediaDecoderInstance*>(object),
                                             static_cast<MediaEncoderInstance*>(object),
                                             static_cast<RMCodecInstance*>(object)};
    };
    switch (kind) {
    case CONTAINER_CARD:
        return view(m_pCard[static_cast<size_t>(slot)].get());
    case CONTAINER_QUICKTIME:
        return view(m_pQt[static_cast<size_t>(slot)].get());
    default:
        return view(m_pAvi[static_cast<size_t>(slot)].get());
    }
}

int MediaPlayCtrl::SetContainerType(int32_t kind) {
    // The old file is closed and its list dropped before the decoders are exchanged, so no entry
    // of the old kind is left for the new containers.
    Close();
    ResetFileList();
    if (kind != CONTAINER_CARD && kind != CONTAINER_QUICKTIME) {
        kind = CONTAINER_AVI;
    }
    m_nContainerType = kind;
    const Container first = ContainerOf(kind, kDecoderA);
    m_pSideData = first.sideData;
    return SetDecoders(first.decoder, ContainerOf(kind, kDecoderB).decoder);
}

void MediaPlayCtrl::ResetFileList() {
    m_fileList.clear();
    m_fileCursor = 0;
}

const RMFileInfo* MediaPlayCtrl::GetFirstFileInfo(int32_t& index) {
    if (m_fileList.empty()) {
        return nullptr;
    }
    m_fileCursor = 0;
    index = 0;
    return &m_fileList.front();
}

const RMFileInfo* MediaPlayCtrl::GetNextFileInfo(const RMFileInfo* entry) {
    if (m_fileList.empty()) {
        return nullptr;
    }
    // An in-order walk needs no search: with three entries, passing the first moves the cursor
    // from 0 to 1. Entries are matched by address, so a copy of an entry is not recognised.
    if (m_fileCursor < m_fileList.size() && &m_fileList[m_fileCursor] == entry) {
        ++m_fileCursor;
    } else {
        const auto found = std::find_if(m_fileList.begin(), m_fileList.end(),
                                        [entry](const RMFileInfo& candidate) { return &candidate == entry; });
        // An unknown entry puts the cursor at the end, which makes the result null, just as after
        // the last entry.
        m_fileCursor = found == m_fileList.end() ? m_fileList.size()
                                                 : static_cast<size_t>(found - m_fileList.begin()) + 1;
    }
    return m_fileCursor < m_fileList.size() ? &m_fileList[m_fileCursor] : nullptr;
}

std::vector<std::filesystem::path> MediaPlayCtrl::GetFilePathList() {
    std::vector<std::filesystem::path> paths;
    paths.reserve(m_fileList.size());
    // This leaves the shared cursor at the end of the list; a walk in progress still continues
    // correctly, because GetNextFileInfo then searches for its entry.
    for (m_fileCursor = 0; m_fileCursor < m_fileList.size(); ++m_fileCursor) {
        paths.push_back(m_fileList[m_fileCursor].file.path);
    }
    return paths;
}

bool MediaPlayCtrl::Post(uint32_t message, intptr_t lParam, std::any payload) {
    return m_pOwner != nullptr && m_pOwner->PostToOwner(message, lParam, std::move(payload));
}

}  // namespace qlx
