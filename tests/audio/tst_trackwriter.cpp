#include "HeldSyncs.h"
#include "PatientWaits.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "audio/TrackBuffer.h"
#include "audio/TrackWriter.h"
#include "audio/WavWriter.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>

#include <sys/resource.h>

namespace {

constexpr int rate = 16000;
constexpr int bytesPerSecond = rate * 2;

// Bytes that tell their place: a gap, a repeat or a swap shows in a comparison.
QByteArray numbered(qsizetype size, quint32 from = 0) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((from + quint32(i)) * 2654435761u >> 24);
    return bytes;
}

// The taken bytes of the buffer in order, as the writer's thread takes them.
QByteArray takeAll(TrackBuffer &buffer) {
    QByteArray taken;
    while (!buffer.front().empty()) {
        const std::span<const char> piece = buffer.front();
        taken.append(piece.data(), qsizetype(piece.size()));
        buffer.take(piece.size());
    }
    return taken;
}

// A file size limit for this process, with the signal that would end it ignored: a write past
// the limit then fails with EFBIG, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool isSet() const { return m_set; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_set = false;
};

} // namespace

class TrackWriterTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void cleanup() {
        WavWriter::setSyncGate({});
        TrackWriter::setBufferSecondsForTesting(0);
    }

    // Bytes come out as they went in, across the ring's end too; what does not fit is refused
    // whole and changes nothing.
    void bufferStoresAllOrNothing_data() {
        QTest::addColumn<QList<int>>("steps"); // > 0: store that many bytes; < 0: take that many
        QTest::addColumn<QList<bool>>("stored");
        QTest::addColumn<int>("left"); // bytes still in the buffer
        QTest::newRow("fills exactly") << QList<int>{6, 4} << QList<bool>{true, true} << 10;
        QTest::newRow("one byte too many")
            << QList<int>{6, 5, 4} << QList<bool>{true, false, true} << 10;
        QTest::newRow("across the end") << QList<int>{8, -6, 7} << QList<bool>{true, true} << 9;
        QTest::newRow("room again once taken")
            << QList<int>{10, 1, -3, 3} << QList<bool>{true, false, true} << 10;
        QTest::newRow("larger than the buffer") << QList<int>{11} << QList<bool>{false} << 0;
    }
    void bufferStoresAllOrNothing() {
        QFETCH(QList<int>, steps);
        QFETCH(QList<bool>, stored);
        QFETCH(int, left);
        TrackBuffer buffer(10);
        QByteArray expected;
        quint32 next = 0;
        QList<bool> answers;
        for (int step : steps) {
            if (step > 0) {
                const QByteArray bytes = numbered(step, next);
                const bool fits = buffer.store(bytes.constData(), size_t(step));
                answers << fits;
                if (fits) {
                    expected += bytes;
                    next += quint32(step);
                }
                continue;
            }
            QByteArray taken;
            while (taken.size() < -step) {
                const std::span<const char> piece = buffer.front();
                QVERIFY(!piece.empty());
                const size_t bytes = std::min(piece.size(), size_t(-step - taken.size()));
                taken.append(piece.data(), qsizetype(bytes));
                buffer.take(bytes);
            }
            QCOMPARE(taken, expected.left(-step));
            expected.remove(0, -step);
        }
        QCOMPARE(answers, stored);
        QCOMPARE(buffer.size(), size_t(left));
        QCOMPARE(takeAll(buffer), expected);
        QCOMPARE(buffer.size(), size_t(0));
    }

    // One thread stores while another takes, as the sound server's and the writer's threads
    // do: everything stored arrives once and in order, and a refused store leaves nothing.
    void bufferBetweenTwoThreads() {
        TrackBuffer buffer(4096);
        constexpr quint32 total = 1'000'000;
        std::atomic<bool> done{false};
        std::thread storing([&] {
            quint32 next = 0;
            while (next < total) {
                const qsizetype size = qMin<qsizetype>(1 + next % 997, total - next);
                const QByteArray bytes = numbered(size, next);
                if (buffer.store(bytes.constData(), size_t(size)))
                    next += quint32(size);
                else
                    std::this_thread::yield();
            }
            done = true;
        });
        QByteArray taken;
        taken.reserve(total);
        while (!done || buffer.size() > 0) {
            const std::span<const char> piece = buffer.front();
            taken.append(piece.data(), qsizetype(piece.size()));
            buffer.take(piece.size());
        }
        storing.join();
        QCOMPARE(taken.size(), qsizetype(total));
        QVERIFY(taken == numbered(total));
    }

    // On a disk that takes 1.5 s for each sync, the writer syncs no more than once a second,
    // counted from the end of the last sync, never two at once, and the closed file holds
    // every byte handed over, in order.
    void slowSyncs() {
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("audio.wav"));
        QMutex lock;
        QList<std::pair<qint64, qint64>> syncs; // start and end, in ms
        QElapsedTimer clock;
        clock.start();
        std::atomic<int> running{0};
        std::atomic<bool> overlapped{false};
        std::atomic<bool> otherFile{false};
        WavWriter::setSyncGate([&](const QString &key) {
            if (key != path)
                otherFile = true;
            if (running.fetch_add(1) != 0)
                overlapped = true;
            const qint64 start = clock.elapsed();
            QThread::msleep(1500);
            running.fetch_sub(1);
            QMutexLocker locked(&lock);
            syncs << std::pair(start, clock.elapsed());
        });

        TrackWriter writer;
        QCOMPARE(writer.open(path, rate, true), 0);
        // 5 s of sound, a tenth of a second at a time, in real time.
        const QByteArray sound = numbered(5 * bytesPerSecond);
        const qsizetype chunk = bytesPerSecond / 10;
        for (qsizetype at = 0; at < sound.size(); at += chunk) {
            QVERIFY(writer.append(sound.constData() + at, size_t(chunk)));
            QThread::msleep(100);
        }
        QCOMPARE(writer.close(), 0);
        QCOMPARE(writer.error(), 0);

        QVERIFY(!overlapped);
        QVERIFY(!otherFile);
        QMutexLocker locked(&lock);
        // Some while recording, and the close's.
        QVERIFY2(syncs.size() >= 2, qPrintable(QString::number(syncs.size())));
        for (qsizetype i = 1; i < syncs.size() - 1; ++i)
            QVERIFY2(syncs[i].first - syncs[i - 1].second >= 990,
                     qPrintable(QStringLiteral("sync %1 began %2 ms after the one before ended")
                                    .arg(i)
                                    .arg(syncs[i].first - syncs[i - 1].second)));
        const QByteArray file = TempFolder::read(path);
        QCOMPARE(file.size(), 44 + sound.size());
        QVERIFY(file.mid(44) == sound);
    }

    // While recording, the header states what was committed, and a commit follows the sound
    // within about a second: a crash leaves a playable file lacking only the last moments.
    void headerFollowsTheSound() {
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("audio.wav"));
        TrackWriter writer;
        QCOMPARE(writer.open(path, rate, true), 0);
        const QByteArray sound = numbered(bytesPerSecond / 2);
        QVERIFY(writer.append(sound.constData(), size_t(sound.size())));
        const auto stated = [&path] {
            const QByteArray head = TempFolder::read(path).left(44);
            quint32 value = 0;
            for (int i = 3; i >= 0; --i)
                value = (value << 8) | quint8(head.at(40 + i));
            return value;
        };
        CRM_TRY_COMPARE(stated(), quint32(sound.size()));
        QCOMPARE(writer.close(), 0);
        QCOMPARE(stated(), quint32(sound.size()));
    }

    // While the disk holds a sync back, append() goes on taking the sound without waiting for
    // it until the buffer is full, then refuses it whole; once the disk answers, the file holds,
    // in order, every byte taken and nothing of what was refused.
    void heldDiskFillsTheBuffer() {
        TrackWriter::setBufferSecondsForTesting(1);
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("audio.wav"));
        TrackWriter writer;
        // Let go before the writer, whose close would wait for the disk.
        std::optional<HeldSyncs> syncs(std::in_place);
        QCOMPARE(writer.open(path, rate, true), 0);
        const qsizetype chunk = bytesPerSecond / 10;
        qsizetype taken = 0;
        // In real time until the writer's first sync is held; a sync made on this thread fails
        // the test at once.
        QElapsedTimer clock;
        clock.start();
        while (!syncs->isHeld(path) && !QTest::currentTestFailed() &&
               clock.elapsed() < patientWait) {
            QVERIFY(writer.append(numbered(chunk, quint32(taken)).constData(), size_t(chunk)));
            taken += chunk;
            QThread::msleep(100);
        }
        QVERIFY(syncs->isHeld(path));

        // Two seconds of sound offered at once: the buffer's second is taken, the rest refused.
        bool refused = false;
        for (int i = 0; i < 20 && !refused; ++i) {
            refused = !writer.append(numbered(chunk, quint32(taken)).constData(), size_t(chunk));
            if (!refused)
                taken += chunk;
        }
        QVERIFY2(refused, "two seconds of sound went into a buffer of one");
        QVERIFY(!writer.append(numbered(2, quint32(taken)).constData(), 2));
        QVERIFY(syncs->isHeld(path));

        // The close's own sync, made on this thread, is not held.
        syncs.reset();
        QCOMPARE(writer.close(), 0);
        const QByteArray file = TempFolder::read(path);
        QCOMPARE(file.size(), 44 + taken);
        QVERIFY(file.mid(44) == numbered(taken));
    }

    // A write that fails (the disk is full) is told once, on the writer's thread; the track
    // keeps what it wrote, and the sound handed over later is let go, never filling the buffer.
    void failedWrite() {
        TrackWriter::setBufferSecondsForTesting(1);
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("audio.wav"));
        FileSizeLimit limit(44 + bytesPerSecond / 2);
        QVERIFY(limit.isSet());
        std::atomic<int> told{0};
        std::atomic<int> error{0};
        TrackWriter writer;
        QCOMPARE(writer.open(path, rate, true,
                             [&](int failure) {
                                 ++told;
                                 error = failure;
                             }),
                 0);
        const QByteArray sound = numbered(bytesPerSecond / 10);
        // Three seconds of sound through a buffer of one.
        for (int i = 0; i < 30; ++i) {
            QVERIFY2(writer.append(sound.constData(), size_t(sound.size())),
                     qPrintable(QString::number(i)));
            QThread::msleep(100);
        }
        CRM_TRY_COMPARE(told.load(), 1);
        QCOMPARE(error.load(), EFBIG);
        QCOMPARE(writer.error(), EFBIG);
        QCOMPARE(writer.close(), EFBIG);
        QCOMPARE(told.load(), 1);
        // As far as it got: the header states what is there.
        const QByteArray file = TempFolder::read(path);
        QVERIFY(file.size() <= 44 + bytesPerSecond / 2);
        quint32 stated = 0;
        for (int i = 3; i >= 0; --i)
            stated = (stated << 8) | quint8(file.at(40 + i));
        QVERIFY(stated <= quint32(file.size() - 44));
    }
};

QTEST_GUILESS_MAIN(TrackWriterTest)
#include "tst_trackwriter.moc"
