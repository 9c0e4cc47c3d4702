#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

// The file panels the library controller shows. Tests script them; the program uses
// DialogLibraryPanels.
class LibraryPanels {
public:
    struct FolderRequest {
        QString title;
        QString prompt;      // the confirming button
        QString message;     // shown inside the panel
        QString startFolder; // empty: where the platform chooses
    };

    virtual ~LibraryPanels() = default;

    // Runs a modal panel for choosing one folder; the chosen folder's path, or none when the
    // panel was cancelled.
    virtual std::optional<QString> chooseFolder(const FolderRequest &request) = 0;
    // Cancels every visible open or save panel of the application, as its cancel button would.
    virtual void cancelVisiblePanels() = 0;
};

// Qt's own (non-native) file dialogs, window-modal over `parent` when one is set.
class DialogLibraryPanels : public LibraryPanels {
public:
    explicit DialogLibraryPanels(QWidget *parent = nullptr)
        : m_parent(parent) {}

    void setParentWindow(QWidget *parent) { m_parent = parent; }

    std::optional<QString> chooseFolder(const FolderRequest &request) override;
    void cancelVisiblePanels() override;

private:
    QPointer<QWidget> m_parent;
};
