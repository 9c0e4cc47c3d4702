#pragma once

#include "TempFolder.h"
#include "platform/UuidText.h"
#include "store/LibraryCatalog.h"
#include "store/LibraryStore.h"
#include "store/Meeting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

// A library folder in a private temporary folder, built file by file so that tests can break
// any part of it.
class LibraryFixture {
public:
    // `layout`: "catalog" (library.json and Meetings), "legacy" (Meetings only), "empty" (the
    // root folder only), "none" (not even the root).
    explicit LibraryFixture(const QString &layout = QStringLiteral("catalog"))
        : m_root(m_temp.filePath(QStringLiteral("Library"))) {
        if (layout == u"none")
            return;
        m_temp.mkdir(QStringLiteral("Library"));
        if (layout == u"empty")
            return;
        m_temp.mkdir(QStringLiteral("Library/Meetings"));
        if (layout == u"catalog")
            writeCatalog(LibraryCatalog().encoded());
    }

    QString root() const { return m_root; }
    QString meetings() const { return m_root + QStringLiteral("/Meetings"); }
    QString path(const QString &relative) const { return m_root + u'/' + relative; }
    LibraryStore store() const { return LibraryStore(m_root); }
    const TempFolder &temp() const { return m_temp; }

    void writeCatalog(const QByteArray &json) const { write(QStringLiteral("library.json"), json); }

    // Writes `data` at a path relative to the root, creating folders on the way.
    QString write(const QString &relative, const QByteArray &data = {}) const {
        const QString target = path(relative);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(data) != data.size())
            throw std::runtime_error("cannot write " + target.toStdString());
        return target;
    }
    QString mkdir(const QString &relative) const {
        const QString target = path(relative);
        if (!QDir().mkpath(target))
            throw std::runtime_error("cannot create " + target.toStdString());
        return target;
    }
    QString symlink(const QString &target, const QString &relative) const {
        const QString link = path(relative);
        QDir().mkpath(QFileInfo(link).absolutePath());
        if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) !=
            0)
            throw std::runtime_error("cannot link " + link.toStdString());
        return link;
    }

    // A meeting with only the required fields.
    static Meeting meeting(const QString &title = QStringLiteral("Планёрка")) {
        Meeting m;
        m.id = QUuid::createUuid();
        m.title = title;
        m.date = *Date::fromSecondsSinceReferenceDate(700000000.25);
        m.addedAt = *Date::fromSecondsSinceReferenceDate(700000100.5);
        return m;
    }

    static QString folderName(const Meeting &m) { return UuidText::text(m.id); }

    // Stores the meeting's folder with its "meeting.json" and, when asked, a transcript.
    QString add(const Meeting &m, bool withTranscript = true) const {
        const QString folder = QStringLiteral("Meetings/") + folderName(m);
        write(folder + QStringLiteral("/meeting.json"), m.encoded());
        if (withTranscript)
            write(folder + QStringLiteral("/transcript.txt"), "[0:00:01] Вы: Добрый день\n");
        return path(folder);
    }

    // Every item under `folder`: relative path -> kind and content ("d", "f:<bytes>",
    // "l:<target>"), without following links. Used to show that a tree did not change.
    static QMap<QString, QByteArray> snapshot(const QString &folder) {
        QMap<QString, QByteArray> items;
        std::function<void(const QString &, const QString &)> walk = [&](const QString &absolute,
                                                                         const QString &relative) {
            const QStringList names = QDir(absolute).entryList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString &name : names) {
                const QString child = absolute + u'/' + name;
                const QString key = relative.isEmpty() ? name : relative + u'/' + name;
                const QFileInfo info(child);
                if (info.isSymLink()) {
                    char target[4096];
                    const ssize_t length =
                        ::readlink(QFile::encodeName(child).constData(), target, sizeof target);
                    items.insert(key, "l:" + QByteArray(target, length < 0 ? 0 : length));
                } else if (info.isDir()) {
                    items.insert(key, "d");
                    walk(child, key);
                } else {
                    items.insert(key, "f:" + TempFolder::read(child));
                }
            }
        };
        walk(folder, {});
        return items;
    }

    static int mode(const QString &path) {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777)
                                                                      : -1;
    }

private:
    TempFolder m_temp;
    QString m_root;
};
