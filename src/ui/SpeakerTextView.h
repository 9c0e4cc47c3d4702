#pragma once

#include "audio/LinkedText.h"

#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QTextBrowser;

// The meeting page's transcript as read-only, selectable text with two kinds of links: a time
// stamp that plays its line ("tessaly-play://utterance/N") and a speaker label that opens the
// correction of its line ("tessaly-speaker://utterance/N"). A click hands N to the page.
class SpeakerTextView : public QWidget {
    Q_OBJECT

public:
    using LineHandler = std::function<void(qint64 line)>;

    explicit SpeakerTextView(QWidget *parent = nullptr);

    // Called at every redraw of the page: the handlers are always replaced, the text only when
    // `content` differs from the last one shown, so scroll position and selection survive
    // redraws that change nothing.
    void setContent(const LinkedText &content, LineHandler editSpeaker, LineHandler playUtterance);

    // A click on a link whose value is `link`: true when it was one of the two kinds above
    // (handled even when the page gave no handler), false to leave it to default handling.
    bool handleLink(const QVariant &link) const;

    // The content last put into the text, none before the first setContent().
    const std::optional<LinkedText> &content() const { return m_content; }
    QTextBrowser *textView() const { return m_textView; }

private:
    void fill(const LinkedText &content);
    void linkClicked(const QUrl &url);

    QTextBrowser *m_textView;
    std::optional<LinkedText> m_content;
    LineHandler m_editSpeaker;
    LineHandler m_playUtterance;
};
