/*
 * Builds a library folder on disk: a catalog at the root and, under Meetings, a folder for each
 * meeting, named by its id and holding its description, transcript and stub audio. generate() lays
 * out the whole tree, while addLongMeeting() makes only its own meeting's folder, so Meetings must
 * already exist under the same root. A file that cannot be opened or takes fewer bytes than given
 * ends the process with status 1.
 */
#pragma once

// The library the benchmarks load: meetings like a busy team's (groups, named speakers, kept
// audio, a short transcript each), written to disk as the program writes them.

#include "GeneratedTranscript.h"
#include "platform/UuidText.h"
#include "store/LibraryCatalog.h"
#include "store/Meeting.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace GeneratedLibrary {

inline void writeFile(const QString &path, const QByteArray &data) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

inline QString meetingFolder(const QString &root, const Meeting &meeting) {
    return root + "/Meetings/" + UuidText::text(meeting.id);
}

// Writes "library.json" with twelve groups and `count` meetings; returns the catalog.
inline LibraryCatalog generate(const QString &root, int count) {
    QDir().mkpath(root + "/Meetings");
    LibraryCatalog catalog;
    for (int i = 0; i < 12; ++i)
        catalog.groups.append({QUuid::createUuid(), QStringLiteral("Группа %1").arg(i)});
    // The catalog gets groups only; meetings are found by their folders and point to a group by
    // id.
    writeFile(root + "/library.json", catalog.encoded());
    for (int i = 0; i < count; ++i) {
        Meeting m;
        m.id = QUuid::createUuid();
        m.title = QStringLiteral("Встреча с клиентом №%1").arg(i);
        // Starts lie 3600.25 s apart, so i = 2 gives 700007200.5, a time with a fraction of a
        // second. The dereference needs the conversion to yield a value.
        m.date = *Date::fromSecondsSinceReferenceDate(700000000.0 + i * 3600.25);
        m.addedAt = m.date;
        // Groups are dealt out in turn: with twelve of them, meeting 13 gets group 1.
        m.groupID = catalog.groups.at(i % catalog.groups.size()).id;
        m.audioFile = QStringLiteral("audio.mp3");
        // Meetings 0, 3, 6 and so on get online audio and named speakers; the others keep the
        // defaults.
        if (i % 3 == 0) {
            m.onlineAudio = OnlineAudio{0.5, 0, std::nullopt};
            m.speakerDiarized = true;
            m.speakerNames =
                QMap<int, QString>{{1, QStringLiteral("Анна")}, {2, QStringLiteral("Олег")}};
        }
        const QString folder = meetingFolder(root, m);
        QDir().mkdir(folder);
        writeFile(folder + "/meeting.json", m.encoded());
        writeFile(folder + "/transcript.txt",
                  "[0:00:01] Вы: Добрый день\n[0:00:04] Спикер 1: Здравствуйте\n");
        writeFile(folder + "/audio.mp3", "ID3");
    }
    return catalog;
}

// A two-track meeting with both tracks kept and a transcript of `lines` lines.
inline Meeting addLongMeeting(const QString &root, const QString &title, int lines,
                              double secondsSinceReferenceDate) {
    // Group and speaker names stay at their defaults here.
    Meeting m;
    m.id = QUuid::createUuid();
    m.title = title;
    m.date = *Date::fromSecondsSinceReferenceDate(secondsSinceReferenceDate);
    m.addedAt = m.date;
    m.audioFile = Meeting::microphoneFile;
    m.onlineAudio = OnlineAudio{0, 0.25, std::nullopt};
    m.speakerDiarized = true;
    const QString folder = meetingFolder(root, m);
    QDir().mkdir(folder);
    writeFile(folder + "/meeting.json", m.encoded());
    // An odd count comes out exact: 5 gives three utterances and two empty lines. An even one
    // falls a line short: 4 gives two utterances and one empty line.
    writeFile(folder + "/transcript.txt", GeneratedTranscript::text(lines).toUtf8());
    writeFile(folder + "/" + Meeting::microphoneFile, "RIFF");
    writeFile(folder + "/" + Meeting::systemAudioFile, "RIFF");
    return m;
}

} // namespace GeneratedLibrary
