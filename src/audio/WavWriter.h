#pragma once

#include "platform/BeneathPath.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

// Writes a PCM WAVE file (16-bit signed little-endian samples) as it is being recorded. Each
// commit() brings the header's sizes up to date and flushes data and header to the disk
// together, so a crash, a SIGKILL or a power loss leaves a playable file that lacks at most what
// came after the last commit. Not thread-safe: one thread at a time. Calls report failures as an
// errno value (0 for success) rather than throwing.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter &) = delete;
    WavWriter &operator=(const WavWriter &) = delete;

    // Creates the file (replacing an existing one unless `exclusive`) and writes the header. Its
    // folder is reached without following a link below the base, and a link in the file's
    // place is refused (ELOOP). On failure nothing stays open; a file that was created is
    // removed again.
    int open(const BeneathPath &place, int sampleRate, int channels, bool exclusive);
    // Appends 16-bit samples (the file holds whole frames once every write is in).
    int write(const void *data, size_t bytes);
    // States the data written so far in the header and waits until data and header are on the
    // disk.
    int commit();
    // Commits, then closes. Safe when not open (returns 0).
    int close();
    // Closes and removes the file this writer created. Safe when not open.
    void discard();

    bool isOpen() const { return m_fd >= 0; }
    quint64 dataBytes() const { return m_dataBytes; }

    // Tests: `gate` runs before each wait for the disk, on its thread, with the file's path, so
    // that a test can hold it back as a slow disk would.
    static void setSyncGate(std::function<void(const QString &path)> gate);

private:
    int m_fd = -1;
    std::optional<DirectoryHandle> m_folder;
    QByteArray m_name;
    QString m_path;
    quint64 m_dataBytes = 0;
};
