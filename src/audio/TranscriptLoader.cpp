/*
 * Turns a request into a drawn transcript. read() and rebuild() store their options and meet in
 * start(), which copies what the job needs and runs build(), inline for a short text and otherwise
 * in the background. The background callback compares its captured generation with the current one
 * before m_result is replaced and loaded() emitted. m_readPending spans jobs: it stays set until
 * the latest job answers or cancel() clears it.
 */
#include "TranscriptLoader.h"

#include "TranscriptSyntax.h"
#include "platform/BackgroundTasks.h"
#include "platform/RegularFile.h"

TranscriptLoader::TranscriptLoader(QObject *parent)
    : QObject(parent) {}

TranscriptLoader::~TranscriptLoader() {
    BackgroundTasks::dispose(std::move(m_result));
}

void TranscriptLoader::read(const QString &path, const Options &options) {
    m_path = path;
    m_readPending = true;
    m_options = options;
    start();
}

void TranscriptLoader::rebuild(const Options &options) {
    m_options = options;
    // A rebuild during a read starts a job that reads the file again, because its new generation
    // makes the first job's result stale.
    if (m_result || m_readPending)
        start();
}

void TranscriptLoader::cancel() {
    // The running job is not stopped: the new number makes its callback drop the result. m_result
    // stays as it was.
    ++m_generation;
    m_readPending = false;
}

TranscriptLoader::Result TranscriptLoader::build(const std::optional<QString> &path,
                                                 const SpeakerTranscript &transcript,
                                                 const Options &options,
                                                 const TranscriptDocument &previous) {
    Result result;
    result.transcript = path ? SpeakerTranscript(QString::fromUtf8(
                                   RegularFile::read(*path, TranscriptSyntax::fileLimit)))
                             : transcript;
    result.options = options;
    result.canCorrect = options.correctable && result.transcript.hasEditableUtterances();
    result.plain = !result.canCorrect && options.playableTracks.isEmpty();
    LinkedText content;
    if (result.plain)
        content.append(result.transcript.render(options.names, options.assignments));
    else
        content =
            result.transcript.interactiveText(options.names, options.assignments, result.canCorrect,
                                              options.separateTracks, options.playableTracks);
    auto document = std::make_shared<const TranscriptDocument>(content);
    // Relative to the document that install() replaces: a job overtaken by another is dropped, so
    // m_result cannot have changed since start() took `previous`.
    result.change = document->changeFrom(previous);
    result.document = std::move(document);
    return result;
}

void TranscriptLoader::start() {
    const quint64 generation = ++m_generation;
    const bool reading = m_readPending;
    const std::optional<QString> path = reading ? std::optional(m_path) : std::nullopt;
    const SpeakerTranscript transcript = m_result ? m_result->transcript : SpeakerTranscript();
    const std::shared_ptr<const TranscriptDocument> previous =
        m_result ? m_result->document : std::make_shared<const TranscriptDocument>();
    const auto install = [this](Result result, bool read) {
        BackgroundTasks::dispose(std::exchange(m_result, std::move(result)));
        emit loaded(read);
    };

    // Measured on the transcript's source, not on the drawn text. A pending read goes to the
    // background whatever the size.
    if (!reading && transcript.source().size() <= immediateLength) {
        install(build(path, transcript, m_options, *previous), false);
        return;
    }
    BackgroundTasks::run(
        this,
        [path, transcript, options = m_options, previous] {
            return build(path, transcript, options, *previous);
        },
        [this, generation, reading, install](std::exception_ptr error, Result result) {
            const bool latest = generation == m_generation;
            if (error) {
                // An older job's failure must leave the flag alone, or a later rebuild would use
                // the old transcript instead of the file still awaited.
                if (latest)
                    m_readPending = false;
                emit readFailed(BackgroundTasks::describe(error));
                return;
            }
            if (!latest) {
                BackgroundTasks::dispose(std::move(result));
                return;
            }
            if (reading)
                m_readPending = false;
            install(std::move(result), reading);
        });
}
