#pragma once

#include "platform/LocalizedError.h"

namespace AudioExtraction {

// The error of every media operation, with its fixed Russian text.
class Failure : public LocalizedError {
public:
    enum Kind {
        ffmpeg,              // with the tool's output
        transcriptionFailed, // with the recognizer's output
        missingFFmpeg,
        unsupportedVideo,
        noAudio,
        destinationExists,
        sameFile,
        missingTranscription,
        missingDiarization,
        noSpeech,
    };

    Failure(Kind kind, QString payload = {})
        : m_kind(kind)
        , m_payload(std::move(payload)) {}

    Kind kind() const { return m_kind; }
    QString payload() const { return m_payload; }
    QString localizedDescription() const override;

private:
    Kind m_kind;
    QString m_payload;
};

} // namespace AudioExtraction
