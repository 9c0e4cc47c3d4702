#pragma once

// Helpers shared by the tests of the editing sheets.

#include "ControllerFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace SheetFixture {

// Shows the sheet as an active window, so that its Escape and Return shortcuts reach it.
inline bool showActive(QWidget &sheet) {
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    sheet.activateWindow();
    return QTest::qWaitForWindowActive(&sheet);
}

inline QStringList entries(const QComboBox &box) {
    QStringList result;
    for (int i = 0; i < box.count(); ++i)
        result << box.itemText(i);
    return result;
}

// The texts of the labels inside `widget` that are not hidden.
inline QStringList shownTexts(const QWidget &widget) {
    QStringList result;
    for (const QLabel *label : widget.findChildren<QLabel *>())
        if (label->isVisibleTo(&widget) && !label->text().isEmpty())
            result << label->text();
    return result;
}

// A library written to a private folder and shown by a controller whose access test answers
// `access`.
class Library {
public:
    explicit Library(const LibraryCatalog &catalog = {}, const QList<Meeting> &meetings = {})
        : root(m_folder.filePath(QStringLiteral("Библиотека")))
        , model([this] { return access; }, nullptr) {
        written = ControllerFixture::writeLibrary(root, catalog, meetings);
        ControllerFixture::show(model, root, catalog, meetings);
    }

    QString filePath(const QString &name) const { return m_folder.filePath(name); }

private:
    QTemporaryDir m_folder;

public:
    const QString root;
    bool access = true;
    bool written = false;
    ProbeModel model;
};

} // namespace SheetFixture
