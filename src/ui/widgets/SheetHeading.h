#pragma once

#include <QLabel>

#include <optional>

// The bold heading of a sheet, shown as plain text and announced as a heading.
class SheetHeading : public QLabel {
    Q_OBJECT

public:
    explicit SheetHeading(const QString &text, QWidget *parent = nullptr);

    // A red message in the callout size, hidden while `message` is absent.
    static QLabel *errorLabel(QWidget *parent);
    static void showMessage(QLabel *label, const std::optional<QString> &message);
    // A secondary note in the callout size.
    static QLabel *note(const QString &text, QWidget *parent);
};
