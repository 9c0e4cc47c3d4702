#pragma once

#include "controller/EditAnswer.h"
#include "ui/widgets/SheetEditor.h"

#include <QList>
#include <QMap>

#include <functional>
#include <optional>

class QLineEdit;
class QScrollArea;

// Names the numbered speakers of a transcript: one row per offered number with the speaker's
// default label and an editable name. The whole table goes to `save` as typed; the save
// operation does the cleaning.
class SpeakerNamesView : public SheetEditor {
    Q_OBJECT

public:
    // Takes speaker number -> name; answers a message, or none when saved.
    using Save = std::function<EditAnswer(const QMap<int, QString> &names)>;

    SpeakerNamesView(const QList<qint64> &numbers, const QMap<int, QString> &names, Save save,
                     QWidget *parent = nullptr);

    QMap<int, QString> names() const { return m_names; }

    // The name field of a speaker number; null when the number is not offered.
    QLineEdit *nameField(qint64 number) const;
    QScrollArea *scrollArea() const { return m_scroll; }

private:
    void confirm() override;

    Save m_save;
    QMap<int, QString> m_names;
    QMap<qint64, QLineEdit *> m_fields;
    QScrollArea *m_scroll;
};
