/*
 * Builds the sheet that moves one utterance to another speaker, and keeps the picker, the chosen
 * number and the save button in step. The constructor fills the picker with speaker numbers as
 * item data, and user picks and the restore button both go through setSelection. That method
 * stores the number, moves the picker under a guard flag, and enables saving only when the number
 * differs from the utterance's current speaker. confirm() repeats that check before it hands the
 * number to the save callback and passes its answer to awaitSave.
 */
#include "SpeakerCorrectionView.h"

#include "ui/widgets/SheetButtons.h"
#include "ui/widgets/SheetHeading.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

SpeakerCorrectionView::SpeakerCorrectionView(const SpeakerTranscript::Utterance &utterance,
                                             const QList<qint64> &numbers,
                                             const QMap<int, QString> &names, Save save,
                                             QWidget *parent)
    : SheetEditor(QStringLiteral("Сохранить"), parent)
    , m_utterance(utterance)
    , m_save(std::move(save))
    , m_selection(utterance.currentSpeaker)
    , m_picker(new QComboBox(this)) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(14);
    stack->addWidget(new SheetHeading(QStringLiteral("Спикер реплики"), this));

    auto *timestamp = SheetHeading::note(utterance.timestamp, this);
    QFont caption = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    caption.setPointSizeF(font().pointSizeF() * 0.85);
    timestamp->setFont(caption);
    stack->addWidget(timestamp);

    auto *text = new QLabel(this);
    text->setTextFormat(Qt::PlainText);
    text->setText(utterance.text);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    text->setMaximumHeight(text->fontMetrics().lineSpacing() * 6);
    stack->addWidget(text);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);

    // Names are keyed by int while speaker numbers are 64-bit. A number outside the int range gets
    // no name, because narrowing it could land on another speaker's entry; such a speaker is
    // listed by label alone.
    for (const qint64 number : numbers) {
        const QString label = SpeakerTranscript::label(number);
        const QString name =
            number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()
                ? names.value(int(number))
                : QString();
        m_picker->addItem(name.isEmpty() ? label : name + QStringLiteral(" · ") + label,
                          QVariant::fromValue(number));
    }
    // The entry for 0 is added whatever `numbers` holds, so the picker has something to offer even
    // for an empty list.
    m_picker->addItem(SpeakerTranscript::label(0), QVariant::fromValue(qint64(0)));
    // The new speaker's number is one past the last list entry, which relies on `numbers` being in
    // ascending order: 1, 2, 5 offers 6, and an empty list offers 1. When the last number is
    // already the largest qint64 the entry is left out, as adding one would overflow.
    const qint64 last = numbers.isEmpty() ? 0 : numbers.last();
    if (last < std::numeric_limits<qint64>::max()) {
        m_picker->insertSeparator(m_picker->count());
        const qint64 added = numbers.isEmpty() ? 1 : last + 1;
        m_picker->addItem(QStringLiteral("Добавить спикера ") + QString::number(added),
                          QVariant::fromValue(added));
    }
    m_picker->setAccessibleName(QStringLiteral("Спикер"));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Спикер"), m_picker);
    stack->addLayout(form);

    // For an utterance still with its original speaker m_restore stays null, so callers of
    // restoreButton() have to check it.
    if (utterance.currentSpeaker != utterance.originalSpeaker) {
        m_restore = new QPushButton(QStringLiteral("Вернуть исходную подпись"), this);
        m_restore->setFlat(true);
        m_restore->setCursor(Qt::PointingHandCursor);
        m_restore->setStyleSheet(QStringLiteral(
            "QPushButton { color: palette(link); border: none; text-align: left; }"));
        connect(m_restore, &QPushButton::clicked, this,
                [this] { setSelection(m_utterance.originalSpeaker); });
        stack->addWidget(m_restore, 0, Qt::AlignLeading);
    }

    addButtons(stack);
    setFixedWidth(480);

    // Comes after addButtons because setSelection uses buttons(), and before the connect below so
    // that the first selection raises no handler call.
    setSelection(m_selection);
    connect(m_picker, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The separator and a cleared picker (index -1) carry no data, so the validity check keeps
        // them from being read as speaker 0.
        const QVariant data = m_picker->itemData(index);
        if (!m_settingSelection && data.isValid())
            setSelection(data.value<qint64>());
    });
}

void SpeakerCorrectionView::setSelection(qint64 speaker) {
    m_selection = speaker;
    // A speaker that is not offered leaves the picker without a current entry.
    m_settingSelection = true;
    // findData returns -1 for a number that is not in the list, for example an original speaker no
    // longer offered. m_selection still holds that number and confirm() will save it. The flag
    // keeps the index change from calling back into this method.
    m_picker->setCurrentIndex(m_picker->findData(QVariant::fromValue(speaker)));
    m_settingSelection = false;
    buttons()->setConfirmEnabled(m_selection != m_utterance.currentSpeaker);
}

void SpeakerCorrectionView::confirm() {
    if (m_selection == m_utterance.currentSpeaker)
        return;
    awaitSave(m_save(m_selection));
}
