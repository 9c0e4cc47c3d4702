#pragma once

#include "ui/widgets/AccessibleTextWindow.h"

#include <QAccessibleWidget>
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
class SpeakerTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // Lets Qt make this interface for every transcript view.
    static void installFactory();
    // Tells assistive tools that link number `index` of `view` has the keyboard (Tab chose it).
    static void announceFocus(SpeakerTextView *view, qsizetype index);

    explicit SpeakerTextAccessible(SpeakerTextView *view);
    ~SpeakerTextAccessible() override;

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    SpeakerTextView *view() const;
    // The line or paragraph that holds `offset`: [first, second).
    std::pair<qsizetype, qsizetype> around(qsizetype offset,
                                           QAccessible::TextBoundaryType boundaryType) const;
    // What the three text-offset functions share, for the text at, before or after `offset`:
    // checks the offset (-1 stands for the end) and answers for the boundaries found in the
    // text itself. None for a line or a paragraph, which the caller finds around the offset.
    std::optional<QString> textByCharacters(int &offset, AccessibleTextWindow::Side side,
                                            QAccessible::TextBoundaryType boundaryType,
                                            int *startOffset, int *endOffset) const;
    // Forgets the children made for a text no longer shown.
    void dropStaleChildren() const;

    mutable QHash<int, QAccessible::Id> m_children;
    mutable std::weak_ptr<const TranscriptDocument> m_childrenOf;
};
