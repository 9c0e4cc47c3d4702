/*
 * Ties the confirming button to the save behind it. A press runs the subclass's confirm(); the
 * save's answer, given to awaitSave(), then either closes the sheet or reaches the message line
 * through setError(). setLateAnswers() must come before awaitSave(), which copies the report and
 * the subject as the save starts.
 */
#include "SheetEditor.h"

#include "SheetButtons.h"
#include "SheetHeading.h"

#include <QBoxLayout>
#include <QLabel>

SheetEditor::SheetEditor(const QString &action, QWidget *parent)
    : QWidget(parent)
    , m_errorLabel(SheetHeading::errorLabel(this))
    , m_buttons(new SheetButtons(action, this)) {
    m_buttons->bindShortcuts(this);
    connect(m_buttons, &SheetButtons::cancelled, this, &SheetEditor::closeRequested);
    connect(m_buttons, &SheetButtons::confirmed, this, [this] { confirm(); });
}

void SheetEditor::addButtons(QBoxLayout *stack) {
    stack->addWidget(m_errorLabel);
    stack->addWidget(m_buttons);
}

void SheetEditor::setError(std::optional<QString> error) {
    m_error = std::move(error);
    SheetHeading::showMessage(m_errorLabel, m_error);
}

void SheetEditor::setLateAnswers(QObject *receiver, std::function<QString()> subject,
                                 std::function<void(const QString &text)> report) {
    m_lateReceiver = receiver;
    m_lateSubject = std::move(subject);
    m_lateReport = std::move(report);
}

void SheetEditor::awaitSave(const EditAnswer &answer) {
    // Bound to the receiver, not to the sheet, which may be closed and gone by then.
    if (!answer.isReady() && m_lateReceiver && m_lateReport) {
        const QString subject = m_lateSubject ? m_lateSubject() : QString();
        answer.then(m_lateReceiver,
                    [sheet = QPointer<SheetEditor>(this), report = m_lateReport,
                     lead = subject.isEmpty() ? QString() : u'«' + subject + QStringLiteral("»: ")](
                        std::optional<QString> message) {
                        // A closed sheet may be hidden but still alive, so being visible is what
                        // counts. While it is visible the message line shows the text, and
                        // reporting it too would tell the user twice.
                        if (message && (!sheet || !sheet->isVisible()))
                            report(lead + *message);
                    });
    }
    m_buttons->await(answer, [this](std::optional<QString> message) {
        // The text moves into m_error here, so the test below reads m_error and not the emptied
        // argument.
        setError(std::move(message));
        if (!m_error)
            emit closeRequested();
    });
}
