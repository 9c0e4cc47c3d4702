#include "MicrophoneCapture.h"

#include "PulseRecorder.h"
#include "WavWriter.h"

#include "platform/BackgroundTasks.h"

namespace {

constexpr int sampleRate = 16000;

const QString finishedText = QStringLiteral("Микрофон завершил запись.");
const QString stoppedText = QStringLiteral("Микрофон перестал записывать звук.");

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
    , m_writer(std::make_unique<WavWriter>()) {}

MicrophoneCapture::~MicrophoneCapture() {
    // Joins the loop thread: no handler runs and nothing is posted to this object afterwards.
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
    if (m_writer->open(m_destination, sampleRate, 1, false) != 0)
        throw Failure(Failure::couldNotStart);

    const auto data = [this](const void *bytes, size_t size, quint64) {
        if (m_finished)
            return;
        if (const int error = m_writer->write(bytes, size))
            finishRecording(SystemError(error, m_destination.path()).localizedDescription());
    };
    const auto end = [this](int) {
        if (!m_finished)
            finishRecording(stoppedText);
    };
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
    const QString text = m_recorder->withLock([this]() -> QString {
        if (m_finished)
            return {};
        m_finished = true;
        return m_writer->close() == 0 ? finishedText : stoppedText;
    });
    m_recorder.reset();
    if (!text.isEmpty())
        report(text);
}

void MicrophoneCapture::finishRecording(const QString &text) {
    m_finished = true;
    m_writer->close();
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
