#pragma once

#include "AudioExtractionBatchOutcome.h"
#include "AudioFormat.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class FilePanels;

// Dropped items as local file paths in drop order; an item that names no local file (another
// scheme, an empty or unreadable URL) is absent.
QList<std::optional<QString>> droppedFileURLs(const QList<QUrl> &urls);

// The audio extractor's state and operations, on the main thread: one video's track saved as
// MP3 or Ogg where the user chooses, or several videos' tracks saved as MP3 beside each video.
// One job at a time; every entry point refuses while one runs or without access.
class ExtractionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString source READ source NOTIFY sourceChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY statusChanged)
    Q_PROPERTY(bool canExtract READ canExtract NOTIFY sourceChanged)
    Q_PROPERTY(bool showsBatch READ showsBatch NOTIFY statusChanged)

public:
    // One entry of a finished batch.
    struct BatchResult {
        int id = 0;                    // zero-based position in the batch list
        std::optional<QString> source; // absent for an entry whose path was unreadable
        AudioExtraction::BatchOutcome outcome = AudioExtraction::BatchOutcome::skippedName();

        // The file name of the source, or "Файл " + (id + 1).
        QString name() const;
        friend bool operator==(const BatchResult &, const BatchResult &) = default;
    };

    class Status {
    public:
        enum Kind { ready, loadingFiles, working, saved, failed, batchWorking, batchFinished };

        static Status makeReady() { return Status(ready); }
        static Status makeLoadingFiles() { return Status(loadingFiles); }
        static Status makeWorking() { return Status(working); }
        static Status makeSaved(const QString &url);
        static Status makeFailed(const QString &message);
        static Status makeBatchWorking(int position, int total, const QString &filename);
        static Status makeBatchFinished(const QList<BatchResult> &results);

        Status() = default;
        Kind kind() const { return m_kind; }
        QString url() const { return m_text; }                          // saved
        QString message() const { return m_text; }                      // failed
        QString filename() const { return m_text; }                     // batchWorking
        int position() const { return m_position; }                     // batchWorking, one-based
        int total() const { return m_total; }                           // batchWorking
        const QList<BatchResult> &results() const { return m_results; } // batchFinished

        friend bool operator==(const Status &, const Status &) = default;

    private:
        explicit Status(Kind kind)
            : m_kind(kind) {}
        Kind m_kind = ready;
        QString m_text;
        int m_position = 0;
        int m_total = 0;
        QList<BatchResult> m_results;
    };

    // The media work, run in background tasks. Tests replace it.
    struct Operations {
        std::function<void(const QString &source, const QString &destination, AudioFormat format,
                           bool replaceExisting)>
            extract;
        std::function<AudioExtraction::BatchOutcome(const QString &video, bool keepVideoExtension)>
            extractMP3Beside;
        static Operations real();
    };

    // Starts nothing and reads nothing. `hasAccess` is asked afresh by every operation.
    explicit ExtractionModel(std::function<bool()> hasAccess, QObject *parent = nullptr);
    ~ExtractionModel() override;

    // The open and save panels; none until set (the window sets its dialogs), and without
    // them choosing a file does nothing.
    void setPanels(std::shared_ptr<FilePanels> panels);
    void setOperations(Operations operations);

    QString source() const { return m_source; } // empty: none
    const Status &status() const { return m_status; }
    AudioFormat format() const { return m_format; }
    void setFormat(AudioFormat format);

    bool isWorking() const;
    bool canExtract() const;
    bool showsBatch() const;

    // The open panel for one or more videos.
    void chooseSource();
    // The chosen or dropped files in order; an absent entry is an unreadable path. Two or more
    // start a batch; one video becomes the source. Does not test isWorking (callers do).
    void selectSources(const QList<std::optional<QString>> &sources);
    // A drop on the sheet: false when refused (no access, a job runs, nothing dropped).
    bool receiveDrop(const QList<QUrl> &urls);
    // The save panel, then a single extraction of the current source in the current format.
    void save();

signals:
    void sourceChanged();
    void statusChanged();
    void formatChanged();

private:
    bool allowed() const { return m_hasAccess && m_hasAccess(); }
    void setSource(const QString &source);
    void setStatus(const Status &status);
    void startBatch(const QList<std::optional<QString>> &entries);
    void runBatchEntry(const QList<std::optional<QString>> &entries, int index,
                       QList<BatchResult> results, const QHash<QString, int> &groups);
    void extract(const QString &source, const QString &destination, AudioFormat format);

    std::function<bool()> m_hasAccess;
    std::shared_ptr<FilePanels> m_panels;
    Operations m_operations;
    QString m_source;
    Status m_status;
    AudioFormat m_format = AudioFormat::mp3;
};

Q_DECLARE_METATYPE(ExtractionModel::Status)
