/*
 * Asks for one folder in a dialog built from Qt's widgets and dismisses open file dialogs on
 * demand. chooseFolder() blocks in exec(), whose event loop keeps running, so
 * cancelVisiblePanels() can be called meanwhile; its reject() ends exec(), and the waiting call
 * returns none as after a user's cancel.
 */
#include "LibraryPanels.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

std::optional<QString> DialogLibraryPanels::chooseFolder(const FolderRequest &request) {
    QFileDialog dialog(m_parent);
    // Set before layout() is read below: Qt's own widgets provide the grid that takes the message.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowTitle(request.title);
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    if (!request.startFolder.isEmpty())
        dialog.setDirectory(request.startFolder);
    if (m_parent)
        dialog.setWindowModality(Qt::WindowModal);
    // Qt's dialog has no message line of its own: add one below its controls.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
        grid && !request.message.isEmpty()) {
        auto *label = new QLabel(request.message, &dialog);
        // Markup characters in the message show as typed instead of being taken for rich text.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setObjectName(QStringLiteral("panelMessage"));
        // Rows count from 0, so rowCount() is the first free one: a grid of 4 rows gets the label
        // in row 4, across all columns.
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return chosen.first();
}

void DialogLibraryPanels::cancelVisiblePanels() {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *panel = qobject_cast<QFileDialog *>(window);
        if (panel && panel->isVisible())
            panel->reject();
    }
}
