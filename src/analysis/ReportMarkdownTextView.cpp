/*
 * Shows one styled text as a read-only, selectable view that is as tall as its content and has no
 * scroll bars. The constructor fills the document run by run; fitHeight() then follows each change
 * of width. Headings also get an accessible interface of their own through a factory.
 */
#include "ReportMarkdownTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessibleWidget>
#include <QFontDatabase>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QWheelEvent>

#include <cmath>

namespace {

// Assistive tools learn that a heading is one, and read its text as its name.
class HeadingAccessible : public QAccessibleWidget {
public:
    explicit HeadingAccessible(ReportMarkdownTextView *view)
        : QAccessibleWidget(view, QAccessible::Heading) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            return static_cast<ReportMarkdownTextView *>(widget())->toPlainText();
        return QAccessibleWidget::text(kind);
    }
};

// Qt asks with the class names of an object in turn, so the name is checked as well as the type.
// Null leaves the object to the other factories.
QAccessibleInterface *headingAccessible(const QString &className, QObject *object) {
    auto *view = qobject_cast<ReportMarkdownTextView *>(object);
    if (view && view->isHeading() && className == QLatin1String("ReportMarkdownTextView"))
        return new HeadingAccessible(view);
    return nullptr;
}

} // namespace

ReportMarkdownTextView::ReportMarkdownTextView(const ReportMarkdownText &text, const QFont &font,
                                               qreal lineSpacing, bool heading, QWidget *parent)
    : QTextEdit(parent)
    , m_heading(heading) {
    // A static local runs its initializer once, so the factory is installed with the first view
    // and not again for later ones.
    static const bool accessibleHeadings = [] {
        QAccessible::installFactory(headingAccessible);
        return true;
    }();
    Q_UNUSED(accessibleHeadings);
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Focus on a click only: tabbing through a long report would stop at every paragraph.
    setFocusPolicy(Qt::ClickFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    viewport()->setAutoFillBackground(false);
    // Without a margin the document's height is that of the text, which fitHeight() relies on.
    document()->setDocumentMargin(0);
    document()->setDefaultFont(font);

    // Built run by run with a cursor: text from the report is never read as markup.
    QTextCursor cursor(document());
    QTextBlockFormat blockFormat;
    if (lineSpacing > 0)
        blockFormat.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(blockFormat);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const ReportMarkdownText::Run &run : text.runs()) {
        QTextCharFormat format;
        // In a font that is already DemiBold or heavier, Bold would hardly stand out, so strong
        // text goes up to Black.
        if (run.styles & ReportMarkdownText::strong)
            format.setFontWeight(font.weight() >= QFont::DemiBold ? QFont::Black : QFont::Bold);
        if (run.styles & ReportMarkdownText::emphasis)
            format.setFontItalic(true);
        if (run.styles & ReportMarkdownText::strikethrough)
            format.setFontStrikeOut(true);
        // Falls back to the single family name when the system font lists no families.
        if (run.styles & ReportMarkdownText::code)
            format.setFontFamilies(fixed.families().isEmpty() ? QStringList{fixed.family()}
                                                              : fixed.families());
        if (!run.link.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(run.link);
            format.setFontUnderline(true);
            format.setForeground(this->palette().link());
        }
        cursor.insertText(run.text, format);
    }
    // Puts the view's cursor at the start of the text.
    setTextCursor(QTextCursor(document()));
    fitHeight();
}

void ReportMarkdownTextView::setFixedTextWidth(int width) {
    setFixedWidth(width);
    // Set here directly, so that the height is right at once and does not wait for a resize event.
    document()->setTextWidth(width);
    fitHeight();
}

QMimeData *ReportMarkdownTextView::createMimeDataFromSelection() const {
    auto *data = new QMimeData;
    // Copies and drags carry plain characters alone, without the view's fonts and colours.
    data->setText(textCursor().selection().toPlainText());
    return data;
}

void ReportMarkdownTextView::resizeEvent(QResizeEvent *event) {
    QTextEdit::resizeEvent(event);
    fitHeight();
}

void ReportMarkdownTextView::wheelEvent(QWheelEvent *event) {
    // Nothing to scroll here: the report's scroll area takes the wheel.
    event->ignore();
}

void ReportMarkdownTextView::fitHeight() {
    // Rounded up, so a height of 41.2 becomes 42 and the last line is not cut.
    const int height = int(std::ceil(document()->documentLayout()->documentSize().height()));
    // Setting the height causes a resize, which calls this again; the check ends that circle once
    // the height is right.
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
}
