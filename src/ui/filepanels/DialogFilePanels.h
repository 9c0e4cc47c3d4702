#pragma once

#include "platform/FilePanels.h"

#include <QPointer>
#include <QWidget>

// Qt's own (non-native) file dialogs, window-modal over the parent window, or over the active
// window when none was set.
class DialogFilePanels : public FilePanels {
public:
    explicit DialogFilePanels(QWidget *parent = nullptr)
        : m_parent(parent) {}

    void setParentWindow(QWidget *parent) { m_parent = parent; }

    void open(const OpenRequest &request, OpenDone done) override;
    void save(const SaveRequest &request, SaveDone done) override;
    // Every visible Qt file dialog, also those of other DialogFilePanels.
    void cancelVisiblePanels() override;

private:
    QWidget *parentWindow() const;
    QPointer<QWidget> m_parent;
};
