/*
 * Turns the sound that the default output plays into a 16 kHz mono track of 16-bit samples. The
 * constructor connects, opens the file and then the stream; start() lets buffers arrive and
 * beginWriting() lets write() keep them. write() converts each buffer on the recorder's thread and
 * hands it to the track writer, which has the disk to itself. Both threads report through atomics
 * that resultSoFar() reads, and the first error, or a full writer buffer, ends the track for good.
 */
#include "SystemAudioCapture.h"

#include "PulseRecorder.h"
#include "TrackWriter.h"

#include <pulse/def.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// Both the file and the stream are opened with this rate; nothing here resamples, so the two must
// agree.
constexpr int sampleRate = 16000;
constexpr float signalThreshold = 0.0001f;
constexpr size_t conversionFrames = 4096;

// The file's errno as the sound server's error kind, so that every status of this capture is
// one of PulseAudio's codes.
int fileStatus(int error) {
    switch (error) {
    case EEXIST:
        return PA_ERR_EXIST;
    case ENOENT:
    case ENOTDIR:
        return PA_ERR_NOENTITY;
    case EACCES:
    case EPERM:
    case EROFS:
        return PA_ERR_ACCESS;
    case EISDIR:
    case EINVAL:
        return PA_ERR_INVALID;
    default:
        return PA_ERR_IO;
    }
}

// Clamps before scaling, so that no input overflows 16 bits: 1.7 gives 32767 and -1.0 gives
// -32767. With the default rounding mode 0.5 becomes 16383.5 and then 16384.
qint16 toSample(float value) {
    if (!(value == value)) // not a number
        return 0;
    const float clamped = value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value);
    return qint16(std::lrint(clamped * 32767.0f));
}

} // namespace

QString SystemAudioCapture::Failure::localizedDescription() const {
    return m_operation + QStringLiteral(" (PulseAudio ") + QString::number(m_status) +
           QStringLiteral(").");
}

bool SystemAudioCapture::isAvailable() {
    PulseRecorder recorder;
    QByteArray monitor;
    return recorder.connect() == 0 && recorder.defaultOutputMonitor(monitor) == 0;
}

SystemAudioCapture::SystemAudioCapture(const BeneathPath &destination)
    : m_recorder(std::make_unique<PulseRecorder>("com.corvane.quillet.system-input"))
    , m_file(std::make_unique<TrackWriter>())
    , m_samples(conversionFrames) {
    // A constructor that throws never gets its destructor run, so stop() has to close the file and
    // drop the stream here.
    const auto fail = [this](const char *operation, int status) {
        stop();
        throw Failure(QString::fromUtf8(operation), status);
    };
    if (const int status = m_recorder->connect())
        fail("Не удалось подключить системный звук", status);
    QByteArray monitor;
    if (const int status = m_recorder->defaultOutputMonitor(monitor))
        fail("Не удалось прочитать формат системного звука", status);
    // Runs on the writer's thread and brings errno into the PulseAudio codes that the result
    // carries.
    const auto failed = [this](int error) { noteError(fileStatus(error)); };
    if (const int error = m_file->open(destination, sampleRate, true, failed))
        fail("Не удалось создать WAV для системного звука", fileStatus(error));
    if (const int status = m_recorder->createStream(PulseRecorder::SampleFormat::float32,
                                                    sampleRate, "Системный звук"))
        fail("Не удалось открыть устройство записи системного звука", status);
    const auto data = [this](const void *bytes, size_t size, quint64 hostTime) {
        write(bytes, size, hostTime);
    };
    // The stream can end while recording (the output was removed, the server quit): the track
    // then stays as far as it got, and the result says so.
    const auto end = [this](int error) { noteError(error); };
    if (const int status = m_recorder->connectStream(monitor, true, data, end))
        fail("Не удалось подключить системную дорожку", status);
}

SystemAudioCapture::~SystemAudioCapture() {
    stop();
}

void SystemAudioCapture::start() {
    // Checked first because stop() has already destroyed the recorder.
    if (m_stopped)
        throw Failure(QStringLiteral("Не удалось запустить системную дорожку"), PA_ERR_BADSTATE);
    if (const int status = m_recorder->uncork())
        throw Failure(QStringLiteral("Не удалось запустить системную дорожку"), status);
}

void SystemAudioCapture::beginWriting() {
    m_enabled = true;
}

// The fields are loaded one after another, so while recording they may belong to slightly
// different moments; stop() calls this once both threads have finished.
SystemAudioCapture::Result SystemAudioCapture::resultSoFar() const {
    Result result;
    if (const quint64 hostTime = m_firstHostTime.load(std::memory_order_relaxed))
        result.firstHostTime = hostTime;
    result.hasSignal = hasSignal();
    result.error = m_error.load(std::memory_order_relaxed);
    result.fellBehind = m_fellBehind.load(std::memory_order_relaxed);
    return result;
}

// Leaves m_stopped unset, so that a later stop() still closes the file and builds the final
// result.
void SystemAudioCapture::endStream() {
    if (!m_stopped && m_recorder)
        m_recorder->disconnectStream();
}

SystemAudioCapture::Result SystemAudioCapture::stop() {
    if (m_stopped)
        return m_result;
    m_stopped = true;
    // No buffer arrives once the stream is gone: what the writer has is the whole track.
    m_recorder->disconnectStream();
    // close() repeats a failure the writer has already reported; noteError() then keeps the
    // earlier one.
    if (const int error = m_file->close())
        noteError(fileStatus(error));
    m_recorder.reset();
    m_result = resultSoFar();
    return m_result;
}

void SystemAudioCapture::noteError(int error) {
    int none = 0;
    // Only 0 is replaced, so the first error stays whichever thread reports it.
    m_error.compare_exchange_strong(none, error);
}

void SystemAudioCapture::write(const void *data, size_t bytes, quint64 hostTime) {
    if (!m_enabled.load(std::memory_order_relaxed) || m_error.load(std::memory_order_relaxed) ||
        m_fellBehind.load(std::memory_order_relaxed))
        return;
    const size_t frames = bytes / sizeof(float);
    if (frames == 0)
        return;
    const auto *samples = static_cast<const float *>(data);

    // Longer buffers go in rounds of the conversion buffer's size: 10000 frames are appended as
    // 4096, 4096 and 1808.
    for (size_t done = 0; done < frames;) {
        const size_t count = std::min(frames - done, m_samples.size());
        for (size_t i = 0; i < count; ++i)
            m_samples[i] = toSample(samples[done + i]);
        // A track with a gap would pass for a whole one: it ends where the buffer filled.
        if (!m_file->append(m_samples.data(), count * sizeof(qint16))) {
            m_fellBehind = true;
            return;
        }
        done += count;
    }
    // 0 stands for no time, so the first nonzero one is taken and kept.
    if (hostTime != 0 && m_firstHostTime.load(std::memory_order_relaxed) == 0)
        m_firstHostTime.store(hostTime, std::memory_order_relaxed);
    // Looks at the incoming floats, not the rounded samples, and stops scanning for good after the
    // first hit.
    if (!hasSignal()) {
        for (size_t i = 0; i < frames; ++i) {
            if (std::fabs(samples[i]) >= signalThreshold) {
                m_hasSignal.store(true, std::memory_order_relaxed);
                break;
            }
        }
    }
}
