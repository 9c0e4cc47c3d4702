#include "MicrophoneCapture.h"

#include "PulseRecorder.h"
#include "TrackWriter.h"

#include "platform/BackgroundTasks.h"

namespace {

constexpr int sampleRate = 16000;

const QString finishedText = QStringLiteral("Микрофон завершил запись.");
const QString stoppedText = QStringLiteral("Микрофон перестал записывать звук.");
const QString fellBehindText = QStringLiteral("Диск не успевал сохранять звук микрофона.");

} // namespace

QString MicrophoneCapture::Failure::localizedDescription() const {
    switch (m_kind) {
    case couldNotStart:
        return QStringLiteral(
            "Проверьте, что микрофон подключён и выбран в настройках звука системы.");
    }
    return {};
}

void MicrophoneCapture::authorize(QObject *context, std::function<void(std::exception_ptr)> done) {
    BackgroundTasks::run(
        context,
        [] {
            PulseRecorder recorder;
            QByteArray source;
            bool isMonitor = false;
            if (recorder.connect() != 0 || recorder.defaultSource(source, isMonitor) != 0 ||
                isMonitor)
                throw Failure(Failure::couldNotStart);
        },
        [done = std::move(done)](std::exception_ptr error) { done(error); });
}

MicrophoneCapture::MicrophoneCapture(const BeneathPath &destination, Interrupted interrupted,
                                     QObject *parent)
    : QObject(parent)
    , m_destination(destination)
    , m_interrupted(std::move(interrupted))
    , m_writer(std::make_unique<TrackWriter>()) {}

MicrophoneCapture::~MicrophoneCapture() {
    // Joins the loop thread, then the writer's: nothing is posted to this object afterwards.
    m_recorder.reset();
    m_writer->close();
}

void MicrophoneCapture::start() {
    if (m_started)
        throw Failure(Failure::couldNotStart);
    m_started = true;

    auto recorder = std::make_unique<PulseRecorder>();
    QByteArray source;
    bool isMonitor = false;
    // Recording an output's monitor would pass other applications' sound off as the microphone.
    if (recorder->connect() != 0 || recorder->defaultSource(source, isMonitor) != 0 || isMonitor ||
        recorder->createStream(PulseRecorder::SampleFormat::s16, sampleRate, "Микрофон") != 0)
        throw Failure(Failure::couldNotStart);
    const auto failed = [this](int error) {
        finish(SystemError(error, m_destination.path()).localizedDescription());
    };
    if (m_writer->open(m_destination, sampleRate, false, failed) != 0)
        throw Failure(Failure::couldNotStart);

    const auto data = [this](const void *bytes, size_t size, quint64) {
        if (m_finished.load(std::memory_order_relaxed))
            return;
        // A track with a gap would pass for a whole one: it ends where the buffer filled.
        if (!m_writer->append(bytes, size))
            finish(fellBehindText);
    };
    const auto end = [this](int) { finish(stoppedText); };
    if (recorder->connectStream(source, false, data, end) != 0) {
        recorder.reset();
        m_writer->discard();
        throw Failure(Failure::couldNotStart);
    }
    m_recorder = std::move(recorder);
}

void MicrophoneCapture::endStream() {
    if (m_recorder)
        m_recorder->disconnectStream();
}

void MicrophoneCapture::stop() {
    if (!m_recorder)
        return;
    // No sound arrives once the stream is gone: what the writer has is the whole track.
    m_recorder->disconnectStream();
    const bool running = !m_finished.exchange(true);
    const int error = m_writer->close();
    m_recorder.reset();
    if (running)
        report(error == 0 ? finishedText : stoppedText);
}

void MicrophoneCapture::finish(const QString &text) {
    if (!m_finished.exchange(true))
        report(text);
}

void MicrophoneCapture::report(const QString &text) {
    // Posted to this object: dropped with it, so the callback never outlives the capture.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            if (m_interrupted)
                m_interrupted(text);
        },
        Qt::QueuedConnection);
}
