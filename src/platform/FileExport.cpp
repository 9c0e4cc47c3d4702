#include "FileExport.h"

#include "AtomicFile.h"
#include "TestGate.h"

#include <QDir>
#include <QFileInfo>

namespace {

TestGate<QString> gate;

// A path with its symbolic links resolved; for a file that does not exist yet, its folder's.
QString resolved(const QString &path) {
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName());
}

} // namespace

bool FileExport::write(const QString &path, const QByteArray &data, const QString &kept) {
    gate.pass(path);
    if (!kept.isEmpty() && resolved(path) == resolved(kept))
        return false;
    // Saved for the user to use or share: readable as any file they make, not private as the
    // program's own.
    AtomicFile::write(path, data, AtomicFile::Access::usual);
    return true;
}

void FileExport::setGate(std::function<void(const QString &)> value) {
    gate.set(std::move(value));
}
