/*
 * Shows a transcript in a transparent, read-only text browser and routes clicks on its links.
 * setContent() stores the page's handlers and calls fill() only for changed content, which
 * rewrites the document run by run and restores the scroll offset. A click travels from the
 * browser's anchorClicked to linkClicked() and on to handleLink(), which picks the stored handler
 * by the link's scheme and gives it the number at the end of the path. Links that handleLink()
 * turns down are opened through the desktop.
 */
#include "SpeakerTextView.h"

#include "audio/SpeakerTranscript.h"
#include "audio/TranscriptSyntax.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextBrowser>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Copy and drag carry the characters only: no markup, fonts, colours or links.
class TranscriptTextView : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

protected:
    // The returned object belongs to the caller, as Qt expects of this override.
    QMimeData *createMimeDataFromSelection() const override {
        auto *data = new QMimeData;
        data->setText(textCursor().selection().toPlainText());
        return data;
    }
};

} // namespace

SpeakerTextView::SpeakerTextView(QWidget *parent)
    : QWidget(parent)
    , m_textView(new TranscriptTextView(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_textView);

    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->setReadOnly(true);
    m_textView->setUndoRedoEnabled(false);
    // With link opening off, a click only emits anchorClicked; otherwise the browser would try to
    // load the target in place of the transcript.
    m_textView->setOpenLinks(false);
    m_textView->setOpenExternalLinks(false);
    m_textView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                        Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // A permanent scroll bar keeps the text width constant, so lines do not rewrap when the text
    // grows past the visible height.
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->setLineWrapMode(QTextEdit::WidgetWidth);
    // The page shows through.
    m_textView->viewport()->setAutoFillBackground(false);
    m_textView->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    m_textView->setAccessibleName(QStringLiteral("Расшифровка встречи"));

    connect(m_textView, &QTextBrowser::anchorClicked, this, &SpeakerTextView::linkClicked);
}

void SpeakerTextView::setContent(const LinkedText &content, LineHandler editSpeaker,
                                 LineHandler playUtterance) {
    // A later click must reach the page's current state even when the text stays.
    m_editSpeaker = std::move(editSpeaker);
    m_playUtterance = std::move(playUtterance);
    // m_content is empty before the first call, so that call fills the document even when the
    // content has no runs.
    if (m_content && *m_content == content)
        return;
    m_content = content;
    fill(content);
}

void SpeakerTextView::fill(const LinkedText &content) {
    QScrollBar *scroller = m_textView->verticalScrollBar();
    // Read before the text is removed, because emptying the document shrinks the scroll range and
    // moves the value.
    const int offset = scroller->value();

    QTextDocument *document = m_textView->document();
    document->setUndoRedoEnabled(false);
    document->setDocumentMargin(0);

    QFont font = m_textView->font();
    font.setPixelSize(15);
    QTextCharFormat plain;
    plain.setFont(font);
    plain.setForeground(m_textView->palette().color(QPalette::Text));
    QTextCharFormat link = plain;
    link.setForeground(m_textView->palette().color(QPalette::Link));
    link.setFontUnderline(true);
    link.setAnchor(true);
    QTextBlockFormat block;
    block.setLineHeight(5, QTextBlockFormat::LineDistanceHeight);

    // One replacement of the whole text.
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    // Removing the text leaves one empty block. It takes the first line without an insertBlock(),
    // so it needs its formats set here.
    cursor.setBlockFormat(block);
    cursor.setBlockCharFormat(plain);
    for (const LinkedText::Run &run : content.runs()) {
        QTextCharFormat format = plain;
        if (!run.link.isEmpty()) {
            format = link;
            format.setAnchorHref(run.link);
        }
        // Lines are separate blocks so that the line spacing applies between them.
        const QStringList lines = run.text.split(u'\n');
        // A run "a\nb" gives two parts and one new block. A run "a\n" gives "a" and an empty part:
        // the block is still opened, and the next run continues in it.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                cursor.insertBlock(block, plain);
            if (!lines[i].isEmpty())
                cursor.insertText(lines[i], format);
        }
    }
    cursor.endEditBlock();

    QTextFrameFormat frame = document->rootFrame()->frameFormat();
    frame.setLeftMargin(24);
    frame.setRightMargin(24);
    frame.setTopMargin(18);
    frame.setBottomMargin(18);
    document->rootFrame()->setFrameFormat(frame);

    // The scroll position stays where the reader left it; the selection does not.
    document->documentLayout()->documentSize();
    // Asking for the document size above completes the layout, so the scroll range already fits
    // the new text. If that text is shorter, setValue() limits the offset to the new maximum.
    scroller->setValue(offset);
}

bool SpeakerTextView::handleLink(const QVariant &link) const {
    // Only a variant holding a QUrl is accepted; a string with the same address is not converted.
    if (link.metaType() != QMetaType::fromType<QUrl>())
        return false;
    const QUrl url = link.toUrl();
    const QString path = url.path();
    // An optional sign and ASCII digits only, within 64 bits.
    const std::optional<qint64> line =
        TranscriptSyntax::parseInteger(QStringView(path).mid(path.lastIndexOf(u'/') + 1));
    if (!line)
        return false;
    const QString scheme = url.scheme();
    if (scheme.isEmpty())
        return false;
    // Copies: a handler may redraw the page, which replaces the stored ones.
    if (scheme == SpeakerTranscript::correctionLinkScheme()) {
        if (const LineHandler handler = m_editSpeaker)
            handler(*line);
        return true;
    }
    if (scheme == SpeakerTranscript::playbackLinkScheme()) {
        if (const LineHandler handler = m_playUtterance)
            handler(*line);
        return true;
    }
    return false;
}

void SpeakerTextView::linkClicked(const QUrl &url) {
    if (!handleLink(QVariant::fromValue(url)))
        QDesktopServices::openUrl(url);
}
