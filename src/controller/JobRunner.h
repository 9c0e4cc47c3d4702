#pragma once

#include "audio/AudioExtraction.h"
#include "store/Meeting.h"

#include <QObject>

#include <exception>
#include <functional>
#include <optional>

// Runs a long media job (an import or a transcription) in the background and brings what it
// reports back to the thread of this object: its percentages through a channel that keeps only
// the newest one, then its outcome. Which job may run, and what the window shows of it, is the
// library controller's business.
class JobRunner : public QObject {
    Q_OBJECT

public:
    // Runs off the main thread and may report percentages from there.
    using Work =
        std::function<std::optional<Meeting>(const AudioExtraction::ProgressHandler &progress)>;
    // Each newest percentage, as the work sent it.
    using Report = std::function<void(int percent)>;
    using Finish = std::function<void(std::exception_ptr error, std::optional<Meeting> meeting)>;

    explicit JobRunner(QObject *parent = nullptr);

    // Starts `work` and returns at once. The last percentage sent reaches `report` before
    // `finish` gets the outcome; `finish` is never skipped while this object lives.
    void run(Work work, Report report, Finish finish);
};
