#pragma once

#include <QString>

namespace AudioExtraction {

// The result of one step of the extractor's batch (extractMP3Beside).
class BatchOutcome {
public:
    enum Kind {
        saved,   // url(): the MP3 written
        failed,  // message(): a text for the user
        skipped, // the MP3's name was taken; nothing written
    };

    static BatchOutcome savedTo(QString url) { return BatchOutcome(saved, std::move(url), {}); }
    static BatchOutcome failedWith(QString message) {
        return BatchOutcome(failed, {}, std::move(message));
    }
    static BatchOutcome skippedName() { return BatchOutcome(skipped, {}, {}); }

    Kind kind() const { return m_kind; }
    QString url() const { return m_url; }
    QString message() const { return m_message; }

    friend bool operator==(const BatchOutcome &, const BatchOutcome &) = default;

private:
    BatchOutcome(Kind kind, QString url, QString message)
        : m_kind(kind)
        , m_url(std::move(url))
        , m_message(std::move(message)) {}

    Kind m_kind;
    QString m_url;
    QString m_message;
};

} // namespace AudioExtraction
