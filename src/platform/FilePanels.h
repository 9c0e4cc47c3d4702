#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Open and save panels that do not block: the answer comes to a completion function on the
// main thread. Tests script an implementation of their own; the program installs the dialogs of
// src/ui (DialogFilePanels).
class FilePanels {
public:
    struct OpenRequest {
        QString title;   // the panel's window title; empty: the platform's own
        QString message; // shown inside the panel
        QString prompt;  // the confirming button
        bool canChooseFiles = true;
        bool canChooseDirectories = false;
        bool allowsMultipleSelection = false;
        QString startFolder; // empty: where the platform chooses
    };
    struct SaveRequest {
        QString message;
        QString prompt;
        QString startFolder;
        QString proposedName; // file name only
        QString mimeType;     // the one file type offered (e.g. "audio/mpeg")
        QString suffix;       // added to a typed name without it (e.g. "mp3")
        bool canCreateDirectories = true;
    };
    // The chosen paths in the panel's order; none when cancelled.
    using OpenDone = std::function<void(std::optional<QStringList>)>;
    // The chosen path (replacing an existing file was confirmed in the panel); none when
    // cancelled.
    using SaveDone = std::function<void(std::optional<QString>)>;

    virtual ~FilePanels() = default;
    virtual void open(const OpenRequest &request, OpenDone done) = 0;
    virtual void save(const SaveRequest &request, SaveDone done) = 0;
    // Cancels every visible open or save panel of the application, as its cancel button would:
    // each completion gets none.
    virtual void cancelVisiblePanels() = 0;
};
