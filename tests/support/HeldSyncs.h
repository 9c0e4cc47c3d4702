#pragma once

// Holds back the syncs of recorded tracks (the waits of WavWriter::commit for the disk), as a
// slow disk would, until the test lets them go (HeldCalls, keyed by the file's path): those of
// the files named `fileName`, or all of them. Header-only: it serves the tests that link the
// audio library.

#include "HeldCalls.h"
#include "audio/TrackWriter.h"
#include "audio/WavWriter.h"

#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class HeldSyncs : public HeldCalls<QString> {
public:
    explicit HeldSyncs(const QString &fileName = {})
        : HeldCalls([fileName](Gate gate) {
            if (gate && !fileName.isEmpty())
                gate = [gate, fileName](const QString &path) {
                    if (QFileInfo(path).fileName() == fileName)
                        gate(path);
                };
            WavWriter::setSyncGate(std::move(gate));
        }) {}

    // The rows of a capture's test on a slow disk: a disk that answers late, and one that falls
    // behind the sound until the track's buffer is full.
    static void addSlowDiskRows() {
        QTest::addColumn<bool>("fallsBehind");
        QTest::newRow("the disk answers late") << false;
        QTest::newRow("the disk falls behind") << true;
    }
    // In the test of such a row: whether the disk falls behind. The buffer of a track opened
    // from now on then holds a second, which the sound fills in moments.
    static bool slowDiskFallsBehind() {
        const bool fallsBehind =
            *static_cast<bool *>(QTest::qData("fallsBehind", qMetaTypeId<bool>()));
        TrackWriter::setBufferSecondsForTesting(fallsBehind ? 1 : 0);
        return fallsBehind;
    }

    // Lets every sync go `after` its making, from a thread of its own, unless it is gone first:
    // a call that waits for the disk when it should not then returns within moments, and the
    // checks after it fail, instead of the test waiting out each sync held meanwhile.
    class Deadline {
    public:
        Deadline(HeldSyncs &syncs, std::chrono::milliseconds after)
            : m_thread([this, &syncs, after] {
                std::unique_lock lock(m_mutex);
                if (!m_changed.wait_for(lock, after, [this] { return m_gone; }))
                    syncs.releaseAll();
            }) {}
        ~Deadline() {
            {
                std::lock_guard lock(m_mutex);
                m_gone = true;
            }
            m_changed.notify_one();
            m_thread.join();
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_changed;
        bool m_gone = false;
        std::thread m_thread;
    };
};
