#pragma once

#include "ui/widgets/DrawnTextAccessible.h"

#include <QHash>

#include <memory>
#include <optional>

class SpeakerTextView;
class TranscriptDocument;

// What assistive tools get of the transcript view, as of a stock read-only text view: the whole
// text with the caret and the selection, which they may also set; the text by character, word,
// sentence, line or paragraph around any offset; where a character is drawn, for the lines laid
// out; and the links as children that can be pressed. Answered from the view's document, so a
// long transcript is neither copied nor laid out whole to answer.
class SpeakerTextAccessible : public DrawnTextAccessible {
public:
    // Lets Qt make this interface for every transcript view.
    static void installFactory();
    // Tells assistive tools that link number `index` of `view` has the keyboard (Tab chose it).
    static void announceFocus(SpeakerTextView *view, qsizetype index);

    explicit SpeakerTextAccessible(SpeakerTextView *view);
    ~SpeakerTextAccessible() override;

    QString text(QAccessible::Text kind) const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

    // The shown document's text and the view's caret.
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    int cursorPosition() const override;
    // One look for the whole text: links are children of their own.
    QString attributes(int offset, int *startOffset, int *endOffset) const override;
    // Where the view draws a character, for the lines laid out, and scrolling to one.
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;

protected:
    std::optional<std::pair<int, int>> selectedRange() const override;
    // Scrolls the caret into view.
    void select(int start, int end) override;
    void clearSelection() override;
    // Characters, words and sentences as found in the text itself, lines as the view draws
    // them and paragraphs as the transcript's lines.
    std::pair<int, int> stretch(int offset, QAccessible::TextBoundaryType boundary,
                                Side side) const override;

private:
    SpeakerTextView *view() const;
    // The line or paragraph that holds `offset`: [first, second).
    std::pair<qsizetype, qsizetype> around(qsizetype offset,
                                           QAccessible::TextBoundaryType boundaryType) const;
    // Forgets the children made for a text no longer shown.
    void dropStaleChildren() const;

    mutable QHash<int, QAccessible::Id> m_children;
    mutable std::weak_ptr<const TranscriptDocument> m_childrenOf;
};
