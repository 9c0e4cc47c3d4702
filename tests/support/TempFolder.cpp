/*
 * Works on a test's folder and files, and throws std::runtime_error when the folder, a sub folder
 * or a file cannot be made. Reading is different: an unreadable file gives empty bytes.
 */
#include "TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

TempFolder::TempFolder()
    : m_dir(QDir::tempPath() + QStringLiteral("/corvane-test-XXXXXX")) {
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
}

QString TempFolder::write(const QString &name, const QByteArray &data) const {
    const QString target = filePath(name);
    // The result is not checked here: if the folder is missing, opening the file below fails and
    // throws.
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    // A short write counts as a failure too, so a returned path stands for data that was accepted
    // in full.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        throw std::runtime_error(("cannot write " + target).toStdString());
    return target;
}

QString TempFolder::mkdir(const QString &name) const {
    const QString target = filePath(name);
    if (!QDir().mkpath(target))
        throw std::runtime_error(("cannot create " + target).toStdString());
    return target;
}

QStringList TempFolder::entries(const QString &folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray TempFolder::read(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
