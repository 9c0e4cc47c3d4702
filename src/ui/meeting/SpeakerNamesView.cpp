/*
 * Builds a sheet with one name field per speaker number and keeps an edited copy of the name
 * table. The constructor fills the fields from that copy, and each keystroke writes back to it, so
 * confirm() has nothing to collect and passes the table to the save callback as it stands. Entries
 * for numbers without a row stay in the copy and are passed along unchanged.
 */
#include "SpeakerNamesView.h"

#include "audio/SpeakerTranscript.h"
#include "ui/widgets/SheetHeading.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

SpeakerNamesView::SpeakerNamesView(const QList<qint64> &numbers, const QMap<int, QString> &names,
                                   Save save, QWidget *parent)
    : SheetEditor(QStringLiteral("Сохранить"), parent)
    , m_save(std::move(save))
    , m_names(names)
    , m_scroll(new QScrollArea(this)) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);
    stack->addWidget(new SheetHeading(QStringLiteral("Имена спикеров"), this));
    stack->addWidget(SheetHeading::note(
        QStringLiteral("Оставьте поле пустым, чтобы сохранить номер спикера."), this));

    auto *rows = new QWidget(m_scroll);
    auto *rowStack = new QVBoxLayout(rows);
    rowStack->setContentsMargins(2, 2, 2, 2);
    rowStack->setSpacing(10);
    // Numbers may repeat in the list: the first occurrence makes the row and later ones are
    // skipped, so two fields never edit the same entry.
    for (const qint64 number : numbers) {
        if (m_fields.contains(number))
            continue;
        const QString label = SpeakerTranscript::label(number);
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *title = new QLabel(rows);
        title->setTextFormat(Qt::PlainText);
        title->setText(label);
        title->setFixedWidth(100);
        row->addWidget(title);
        auto *field = new QLineEdit(rows);
        field->setPlaceholderText(QStringLiteral("Имя"));
        field->setAccessibleName(label);
        // The text is set before textChanged is connected, so filling the form writes nothing to
        // m_names. A speaker without a name whose field is never touched therefore gets no entry,
        // while one typed and then emptied keeps an empty string.
        field->setText(m_names.value(int(number)));
        // An emptied field keeps an empty entry: the save operation drops it.
        connect(field, &QLineEdit::textChanged, this,
                [this, number](const QString &text) { m_names[int(number)] = text; });
        row->addWidget(field, 1);
        rowStack->addLayout(row);
        m_fields.insert(number, field);
    }
    // The stretch takes up spare height, so a few rows stay together at the top.
    rowStack->addStretch(1);
    m_scroll->setWidget(rows);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Allows 38 pixels per number up to 340: 5 numbers give 190, while 9 would give 342 and are
    // held at 340, after which the list scrolls. The product is taken in 64 bits and narrowed only
    // after the cap.
    m_scroll->setFixedHeight(int(std::min<qint64>(qint64(numbers.size()) * 38, 340)));
    stack->addWidget(m_scroll);

    addButtons(stack);
    setFixedWidth(450);
}

// QMap::value gives a null pointer for a missing key, which is how a number without a row is
// reported.
QLineEdit *SpeakerNamesView::nameField(qint64 number) const {
    return m_fields.value(number);
}

void SpeakerNamesView::confirm() {
    awaitSave(m_save(m_names));
}
