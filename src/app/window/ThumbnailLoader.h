#pragma once
// The pictures of a thumbnail page's cells: a video cell's first frame from the
// engine, a photo cell's JPEG read with bounded memory. LoadInOrder reads the
// cells on worker threads at once and hands each picture on in cell order.

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

namespace qlx::ui {

class EngineLink;

// Photos larger than this (pixels) or beyond the reader's allocation limit
// (MiB) are not read.
inline constexpr long long kPhotoMaxPixels = 8192LL * 8192LL;
inline constexpr int kPhotoAllocationLimitMiB = 256;

// The first picture of list entry index at size; null when the engine has none.
QImage LoadVideoThumbnail(EngineLink& engine, void* player, int index, QSize size);
// A photo scaled into width pixels (its height kept to the shape, at most
// maxHeight, narrower then); null when it cannot be read.
QImage LoadPhotoThumbnail(const QString& path, int width, int maxHeight);
// A photo stretched to size; null when it cannot be read.
QImage LoadPhotoStretched(const QString& path, QSize size);

// Runs load(k) for k in 0..count-1 on up to threads workers and calls done(k,
// picture) on the calling thread in the order of k, each as soon as it and all
// before it are there.
void LoadInOrder(int count, int threads, const std::function<QImage(int)>& load,
                 const std::function<void(int, const QImage&)>& done);

}  // namespace qlx::ui
