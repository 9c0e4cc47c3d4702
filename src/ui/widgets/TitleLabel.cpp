#include "TitleLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextLayout>

#include <algorithm>

namespace {

// `text` shortened to `width` with "…" after the last word that fits whole; a first word too
// long for the width is itself shortened.
QString elideAtWord(const QString &text, const QFontMetrics &metrics, int width) {
    const QString cut = metrics.elidedText(text, Qt::ElideRight, width);
    if (cut == text || cut.isEmpty())
        return cut;
    qsizetype kept = cut.size() - 1; // the characters before "…"
    if (kept < text.size() && !text.at(kept).isSpace()) {
        qsizetype wordStart = kept;
        while (wordStart > 0 && !text.at(wordStart - 1).isSpace())
            --wordStart;
        if (!text.left(wordStart).trimmed().isEmpty())
            kept = wordStart;
    }
    return text.left(kept).trimmed() + QChar(0x2026);
}

} // namespace

TitleLabel::TitleLabel(int maximumLines, QWidget *parent)
    : QLabel(parent)
    , m_maximumLines(maximumLines) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TitleLabel::setFullText(const QString &text) {
    // A title is one paragraph: line breaks typed into it read as spaces.
    QString flat = text;
    for (QChar &c : flat)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    if (flat == m_text)
        return;
    m_text = flat;
    setAccessibleName(m_text);
    relayout();
    updateGeometry();
}

QStringList TitleLabel::lines(int width, int maximumLines, bool *elided) const {
    *elided = false;
    if (m_text.isEmpty() || width <= 0)
        return {m_text};
    const QFontMetrics metrics(font());
    QTextLayout layout(m_text, font());
    QTextOption option;
    // Lines break between words only; a word longer than a line has a line of its own.
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList shown;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const bool last = maximumLines > 0 && shown.size() == maximumLines - 1;
        // The last line allowed takes the rest.
        const QString text = last ? m_text.mid(line.textStart()).trimmed()
                                  : m_text.mid(line.textStart(), line.textLength()).trimmed();
        const QString fitted = elideAtWord(text, metrics, width);
        *elided = *elided || fitted != text;
        shown << fitted;
        if (last)
            break;
    }
    layout.endLayout();
    return shown;
}

int TitleLabel::heightForWidth(int width) const {
    bool elided = false;
    const int count = int(
        lines(width - contentsMargins().left() - contentsMargins().right(), m_maximumLines, &elided)
            .size());
    const QFontMetrics metrics(font());
    return count * metrics.lineSpacing() + contentsMargins().top() + contentsMargins().bottom();
}

QSize TitleLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // On one line when there is room; layouts narrow it and ask heightForWidth.
    const int width = metrics.horizontalAdvance(m_text) + margins.left() + margins.right() + 1;
    return QSize(width, heightForWidth(width));
}

QSize TitleLabel::minimumSizeHint() const {
    // Any width: the title wraps or shortens to fit.
    const QFontMetrics metrics(font());
    return QSize(metrics.averageCharWidth() * 4,
                 metrics.lineSpacing() + contentsMargins().top() + contentsMargins().bottom());
}

void TitleLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    relayout();
}

void TitleLabel::changeEvent(QEvent *event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        relayout();
        updateGeometry();
    }
}

void TitleLabel::relayout() {
    bool elided = false;
    // A squeezed layout may give less height than asked for: only whole lines are shown.
    const int fitting = std::max(1, contentsRect().height() / QFontMetrics(font()).lineSpacing());
    const QStringList shown =
        lines(contentsRect().width(),
              m_maximumLines > 0 ? std::min(m_maximumLines, fitting) : fitting, &elided);
    m_elided = elided;
    setText(shown.join(u'\n'));
    setToolTip(elided ? m_text : QString());
}
