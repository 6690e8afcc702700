/*
 * Produces thumbnail images from engine frames or photo files and runs such loads in parallel. The
 * loaders report failure as a null QImage, which LoadInOrder passes on like any other result. Its
 * workers store pictures in shared slots under one mutex, while the calling thread empties the
 * slots in order.
 */
#include "app/window/ThumbnailLoader.h"

#include "app/services/EngineLink.h"

#include <QImageReader>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qlx::ui {
namespace {

constexpr int kBgraBytes = 4;

// A reader of path with the limits set; false when its size is unknown or too large.
bool OpenPhoto(QImageReader& reader, QSize& size) {
    // The allocation limit is static in Qt and so applies to every QImageReader in the process.
    // Auto-transform stays off so that the picture read has the orientation that size() reports.
    reader.setAllocationLimit(kPhotoAllocationLimitMiB);
    reader.setAutoTransform(false);
    size = reader.size();
    return size.width() > 0 && size.height() > 0 &&
           static_cast<long long>(size.width()) * size.height() <= kPhotoMaxPixels;
}

QImage ReadScaled(QImageReader& reader, QSize size) {
    if (size.width() < 1 || size.height() < 1) return {};
    // Set before read() so that a decoder able to scale while decoding need not hold the full
    // picture.
    reader.setScaledSize(size);
    QImage image = reader.read();
    if (image.isNull()) return {};
    // A reader that ignores the scaled size still gives the size asked.
    if (image.size() != size) image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

QImage LoadVideoThumbnail(EngineLink& engine, void* player, int index, QSize size) {
    if (size.width() < 1 || size.height() < 1) return {};
    std::vector<uint8_t> bgra;
    if (engine.RMGetFirstFrame(player, index, size.width(), size.height(), bgra) != 0) return {};
    const std::size_t row = static_cast<std::size_t>(size.width()) * kBgraBytes;
    // The copy below trusts this length, so a buffer of another size is refused.
    if (bgra.size() != row * static_cast<std::size_t>(size.height())) return {};
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        std::memcpy(image.scanLine(y), bgra.data() + row * static_cast<std::size_t>(y), row);
    }
    return image;
}

QImage LoadPhotoThumbnail(const QString& path, int width, int maxHeight) {
    QImageReader reader(path);
    QSize size;
    if (width < 1 || maxHeight < 1 || !OpenPhoto(reader, size)) return {};
    // For width 192 and maxHeight 165, a 4000 x 3000 photo becomes 192 x 144. A 3000 x 4000 one
    // would be 256 high, so it becomes 123 x 165 instead. Very flat photos are kept at one pixel
    // or more.
    const long long height = static_cast<long long>(width) * size.height() / size.width();
    if (height <= maxHeight) return ReadScaled(reader, QSize(width, static_cast<int>(std::max(1LL, height))));
    const long long narrower = static_cast<long long>(maxHeight) * size.width() / size.height();
    return ReadScaled(reader, QSize(static_cast<int>(std::max(1LL, narrower)), maxHeight));
}

QImage LoadPhotoStretched(const QString& path, QSize size) {
    QImageReader reader(path);
    QSize photo;
    if (!OpenPhoto(reader, photo)) return {};
    return ReadScaled(reader, size);
}

void LoadInOrder(int count, int threads, const std::function<QImage(int)>& load,
                 const std::function<void(int, const QImage&)>& done) {
    if (count <= 0) return;
    // An empty optional means not loaded yet, which a null QImage could not tell apart from a
    // failed load.
    std::vector<std::optional<QImage>> pictures(static_cast<std::size_t>(count));
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<int> next{0};
    {
        // The workers live in an inner scope so that they are joined before the slots, mutex and
        // counter they refer to are destroyed.
        std::vector<std::jthread> workers;
        const int n = std::clamp(threads, 1, count);
        for (int w = 0; w < n; ++w) {
            workers.emplace_back([&] {
                // The atomic counter hands each index to one worker. load runs outside the lock
                // and may run on several threads at once, so it must allow that.
                for (int k = next++; k < count; k = next++) {
                    QImage picture = load(k);
                    const std::lock_guard guard(lock);
                    pictures[static_cast<std::size_t>(k)] = std::move(picture);
                    ready.notify_all();
                }
            });
        }
        for (int k = 0; k < count; ++k) {
            QImage picture;
            {
                std::unique_lock guard(lock);
                // The predicate covers a picture stored before the wait began and wake-ups meant
                // for other indexes.
                ready.wait(guard, [&] { return pictures[static_cast<std::size_t>(k)].has_value(); });
                picture = std::move(*pictures[static_cast<std::size_t>(k)]);
            }
            // Called with the lock released, so a slow done does not hold up the workers.
            done(k, picture);
        }
    }
}

}  // namespace qlx::ui
