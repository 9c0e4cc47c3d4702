#pragma once

#include "platform/BeneathPath.h"

#include <QtGlobal>

#include <optional>

// Writes a PCM WAVE file (16-bit signed little-endian samples) as it is being recorded. The
// header's sizes are brought up to date and the data flushed to the disk about once a second,
// so a crash, a SIGKILL or a power loss leaves a playable file that lacks at most the last
// second. Not thread-safe: one thread at a time. Calls report failures as an errno value
// (0 for success) rather than throwing, since they run on audio threads.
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
    // Appends whole frames of 16-bit samples.
    int write(const void *data, size_t bytes);
    // Writes the final header, flushes and closes. Safe when not open (returns 0).
    int close();
    // Closes and removes the file this writer created. Safe when not open.
    void discard();

    bool isOpen() const { return m_fd >= 0; }
    quint64 dataBytes() const { return m_dataBytes; }

private:
    int updateHeader();

    int m_fd = -1;
    std::optional<DirectoryHandle> m_folder;
    QByteArray m_name;
    quint32 m_byteRate = 0;
    quint64 m_dataBytes = 0;
    quint64 m_headerBytes = 0; // data size the header states
};
