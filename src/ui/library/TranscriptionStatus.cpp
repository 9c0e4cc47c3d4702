/*
 * Shows one progress value as a line of text, with either a spinner beside it or a bar below it.
 * The constructor builds both indicators and ends in setProgress, which later updates go through
 * too, so the two are never meant to be seen together.
 */
#include "TranscriptionStatus.h"

#include "ui/widgets/BusyIndicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

TranscriptionStatus::TranscriptionStatus(const TranscriptionProgress &progress, QWidget *parent)
    : QWidget(parent)
    , m_bar(new QProgressBar(this))
    , m_spinner(new BusyIndicator(16, this))
    , m_text(new QLabel(this)) {
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_bar->setPalette([this] {
        QPalette palette = m_bar->palette();
        palette.setColor(QPalette::Highlight, QColor(0x30, 0xb0, 0xc7));
        return palette;
    }());
    m_text->setTextFormat(Qt::PlainText);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 1, Qt::AlignVCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(row);
    layout->addWidget(m_bar);

    setProgress(progress);
}

void TranscriptionStatus::setProgress(const TranscriptionProgress &progress) {
    // No percentage, or one of 100 and above, counts as open-ended: 99 shows the bar at 99, while
    // 100 hides it and brings back the spinner.
    const bool determinate = progress.percent && *progress.percent < 100;
    m_bar->setVisible(determinate);
    m_spinner->setVisible(!determinate);
    if (determinate)
        m_bar->setValue(*progress.percent);
    m_text->setText(text(progress));
}

QString TranscriptionStatus::text(const TranscriptionProgress &progress) {
    if (!progress.percent)
        return QStringLiteral("Готовлю запись…");
    // The same limit as in setProgress, so the percentage goes with the bar and the other texts
    // with the spinner.
    if (*progress.percent < 100)
        return QStringLiteral("Распознаю речь · %1%").arg(*progress.percent);
    return QStringLiteral("Сохраняю встречу…");
}
