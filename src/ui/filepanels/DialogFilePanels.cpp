/*
 * Turns open and save requests into Qt file dialogs and reports each outcome through a callback.
 * Both kinds of request start from one shared helper, add their own settings and return while the
 * dialog is still up; the answer comes later, from its finished signal. The dialog carries its
 * callback and deletes itself once closed, so no list of open panels is kept and cancelling looks
 * for them among the application's windows.
 */
#include "DialogFilePanels.h"

#include "PanelDetailsModel.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace {
QFileDialog *makeDialog(QWidget *parent, const QString &message, const QString &prompt) {
    auto *dialog = new QFileDialog(parent);
    // Deletion waits for the event loop, so a finished handler can still read the selection.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Must come before the proxy model and the layout are used: both work only on the dialog built
    // from Qt widgets.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setLabelText(QFileDialog::Accept, prompt);
    // Qt writes these details in the system's locale; the panel speaks the program's.
    dialog->setProxyModel(new PanelDetailsModel(dialog));
    if (parent)
        dialog->setWindowModality(Qt::WindowModal);
    // Qt's dialog has no message line of its own: add one below its controls.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout()); grid && !message.isEmpty()) {
        auto *label = new QLabel(message, dialog);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setObjectName(QStringLiteral("panelMessage"));
        // rowCount() is the first free row: with 4 rows and 3 columns the label goes to row 4 and
        // spans columns 0 to 2.
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
    return dialog;
}
} // namespace

QWidget *DialogFilePanels::parentWindow() const {
    // The pointer turns null when the widget is destroyed, and the active window, which may also
    // be null, takes over.
    if (m_parent)
        return m_parent->window();
    return QApplication::activeWindow();
}

void DialogFilePanels::open(const OpenRequest &request, OpenDone done) {
    QFileDialog *dialog = makeDialog(parentWindow(), request.message, request.prompt);
    if (!request.title.isEmpty())
        dialog->setWindowTitle(request.title);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (request.canChooseDirectories && !request.canChooseFiles) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                            : QFileDialog::ExistingFile);
    }
    if (!request.startFolder.isEmpty())
        dialog->setDirectory(request.startFolder);
    // Accepting passes on the selected paths; every other ending, including reject(), passes
    // nullopt.
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, done = std::move(done)](int result) {
                         if (result == QDialog::Accepted)
                             done(dialog->selectedFiles());
                         else
                             done(std::nullopt);
                     });
    dialog->open();
}

void DialogFilePanels::save(const SaveRequest &request, SaveDone done) {
    QFileDialog *dialog = makeDialog(parentWindow(), request.message, request.prompt);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!request.canCreateDirectories)
        dialog->setOption(QFileDialog::ReadOnly);
    if (!request.mimeType.isEmpty())
        dialog->setMimeTypeFilters({request.mimeType});
    // Completes a name typed without an extension: "talk" with the suffix "txt" becomes
    // "talk.txt".
    dialog->setDefaultSuffix(request.suffix);
    if (!request.startFolder.isEmpty())
        dialog->setDirectory(request.startFolder);
    // Follows setDirectory() so that a bare name is taken relative to the requested folder.
    if (!request.proposedName.isEmpty())
        dialog->selectFile(request.proposedName);
    QObject::connect(
        dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
            const QStringList chosen = dialog->selectedFiles();
            if (result == QDialog::Accepted && !chosen.isEmpty() && !chosen.first().isEmpty())
                done(chosen.first());
            else
                done(std::nullopt);
        });
    dialog->open();
}

void DialogFilePanels::cancelVisiblePanels() {
    // Top-level widgets exist only under a QApplication; with a plain core application, or none,
    // there is nothing to cancel.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *panel = qobject_cast<QFileDialog *>(window);
        if (panel && panel->isVisible())
            panel->reject();
    }
}
