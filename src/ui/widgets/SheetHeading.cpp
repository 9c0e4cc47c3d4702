/*
 * Builds the plain-text labels of a sheet: its heading, its notes and its error line. An error
 * label starts hidden, and showMessage() sets its text and visibility together.
 */
#include "SheetHeading.h"

#include "Accent.h"

#include <optional>

SheetHeading::SheetHeading(const QString &text, QWidget *parent)
    : QLabel(parent) {
    // The format is set before the text, so that a title such as "<b>A</b>" appears as typed.
    setTextFormat(Qt::PlainText);
    setText(text);
    QFont heading = font();
    heading.setPointSizeF(heading.pointSizeF() * 1.35);
    heading.setBold(true);
    setFont(heading);
    setAccessibleName(text);
    setAccessibleDescription(QStringLiteral("Заголовок"));
}

QLabel *SheetHeading::errorLabel(QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    Accent::showTextInRed(label);
    label->setVisible(false);
    return label;
}

// Only an absent message hides the label: a present but empty one leaves it visible and blank.
void SheetHeading::showMessage(QLabel *label, const std::optional<QString> &message) {
    label->setText(message.value_or(QString()));
    label->setVisible(message.has_value());
}

QLabel *SheetHeading::note(const QString &text, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}
