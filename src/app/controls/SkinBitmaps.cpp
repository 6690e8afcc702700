/*
 * Turns a bitmap ID into an image from one of two sources: a file in the skin folder, found
 * through a fixed table of IDs, or the program's own resources. A null image is the signal between
 * the loaders: LoadSkinBitmap takes the resource when the file loader returns one. Nothing is kept
 * between calls, so each load reads and decodes again.
 */
#include "app/controls/SkinBitmaps.h"

#include <QDir>
#include <QFile>

namespace qlx::ui {
namespace {

struct SkinFile {
    int id;
    const char* name;
};

constexpr SkinFile kSkinFiles[] = {
    {IDB_BACKGROUND, "bg.bmp"},  {IDB_STOP, "Stop.bmp"},       {IDB_EXIT, "Exit.bmp"},
    {IDB_PAUSE, "Pause.bmp"},    {IDB_SAVE, "Save.bmp"},       {IDB_MIN, "Min.bmp"},
    {IDB_NEXT, "Next.bmp"},      {IDB_BACK, "Back.bmp"},       {IDB_TOOLBOX, "ToolBox.bmp"},
    {IDB_OPEN, "Open.bmp"},      {IDB_DELETE, "Delete.bmp"},   {IDB_SNAPSHOT, "Snapshot.bmp"},
};

constexpr const char* kSkinFolder = "UI";

}  // namespace

QImage LoadBitmapResource(int id) {
    QImage image(QStringLiteral(":/skin/%1.bmp").arg(id));
    if (image.isNull()) {
        return image;
    }
    // Both sources end up as RGB32, so callers meet one pixel layout without alpha whichever one
    // supplied the image.
    return image.convertToFormat(QImage::Format_RGB32);
}

QString SkinFileName(int id) {
    for (const SkinFile& file : kSkinFiles) {
        if (file.id == id) {
            return QString::fromLatin1(file.name);
        }
    }
    return {};
}

QImage LoadSkinFile(int id) {
    const QString name = SkinFileName(id);
    if (name.isEmpty()) {
        return {};
    }
    // Relative to the current folder, exact letter case.
    const QString path = QDir::current().filePath(QStringLiteral("%1/%2").arg(QLatin1String(kSkinFolder), name));
    if (!QFile::exists(path)) {
        return {};
    }
    QImage image(path, "BMP");
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

QImage LoadSkinBitmap(int id) {
    QImage image = LoadSkinFile(id);
    return image.isNull() ? LoadBitmapResource(id) : image;
}

// Measures the built-in bitmap, even where LoadSkinBitmap would return a skin file of another
// size.
QSize GetBitmapSize(int id) {
    const QImage image = LoadBitmapResource(id);
    return image.isNull() ? QSize(0, 0) : image.size();
}

}  // namespace qlx::ui
