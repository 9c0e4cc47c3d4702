/*
 * Answers accessibility queries about the transcript from the view's current document, and exposes
 * its links as child interfaces. Qt reaches the code through the registered factory; text, caret
 * and geometry queries are then passed to the view, with offsets counted in the document's text.
 * Link children are made on first request, registered with Qt and remembered by index together
 * with a weak reference to the document they belong to. Once the view shows another document, old
 * children report themselves invalid, and they are deleted at the next child lookup.
 */
#include "SpeakerTextAccessible.h"

#include "SpeakerTextView.h"
#include "audio/SpeakerTranscript.h"
#include "audio/TranscriptDocument.h"

#include <QPointer>
#include <QUrl>
#include <QWindow>

namespace {

// One link of the transcript, a child of the view for as long as the view shows its text.
class LinkAccessible : public QAccessibleInterface,
                       public QAccessibleActionInterface,
                       public QAccessibleHyperlinkInterface {
public:
    // The index means something only together with the document it was taken from, so both are
    // kept. The document is held weakly: a child that a client still refers to does not keep a
    // replaced transcript in memory.
    LinkAccessible(SpeakerTextView *view, std::weak_ptr<const TranscriptDocument> document,
                   qsizetype index)
        : m_view(view)
        , m_document(std::move(document))
        , m_index(index) {}

    bool isValid() const override { return link() != nullptr; }
    // A link has no QObject behind it, so Qt cannot find it through an object; it is known by the
    // id it gets when registered in child().
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override {
        return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        const TranscriptDocument::Link *found = link();
        if (!found)
            return {};
        if (kind == QAccessible::Name)
            return anchor();
        if (kind == QAccessible::Description) {
            const QString scheme = QUrl(found->href).scheme();
            if (scheme == SpeakerTranscript::playbackLinkScheme())
                return QStringLiteral("Прослушать реплику");
            if (scheme == SpeakerTranscript::correctionLinkScheme())
                return QStringLiteral("Сменить спикера");
        }
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override {
        const TranscriptDocument::Link *found = link();
        if (!found)
            return {};
        // `end` is exclusive, so the last character is at end - 1. Either rectangle is empty when
        // its line is not laid out, and the link then has no rectangle rather than a partial one.
        const QRect first = m_view->drawnCharacterRect(found->start);
        const QRect last = m_view->drawnCharacterRect(found->end - 1);
        if (first.isEmpty() || last.isEmpty())
            return {};
        // A link that wraps is given by its first row.
        const QRect drawn = first.top() == last.top() ? first.united(last) : first;
        return QRect(m_view->viewport()->mapToGlobal(drawn.topLeft()), drawn.size());
    }
    QAccessible::Role role() const override { return QAccessible::Link; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.focusable = true;
        state.linked = true;
        const TranscriptDocument::Link *found = link();
        if (!found)
            return state;
        const QRect drawn = m_view->drawnCharacterRect(found->start);
        // The rectangle is in viewport coordinates. For a line not laid out it is empty and
        // intersects nothing, so such a link counts as offscreen too.
        state.offscreen = !m_view->viewport()->rect().intersects(drawn);
        // Keyboard focus stays on the view itself. A link counts as focused when the view has
        // focus and its selection covers exactly this link.
        state.focused = m_view->hasFocus() && m_view->chosenLink() == m_index;
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        if (type == QAccessible::HyperlinkInterface)
            return static_cast<QAccessibleHyperlinkInterface *>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        return isValid() ? QStringList{pressAction()} : QStringList();
    }
    // An action may arrive after the text was replaced; the validity check stops the old index
    // from opening a link of the new document.
    void doAction(const QString &name) override {
        if (name == pressAction() && isValid())
            m_view->activateLink(m_index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    QString anchor() const override {
        const TranscriptDocument::Link *found = link();
        return found ? m_view->text().mid(found->start, found->end - found->start) : QString();
    }
    QString anchorTarget() const override {
        const TranscriptDocument::Link *found = link();
        return found ? found->href : QString();
    }
    int startIndex() const override {
        const TranscriptDocument::Link *found = link();
        return found ? int(found->start) : -1;
    }
    int endIndex() const override {
        const TranscriptDocument::Link *found = link();
        return found ? int(found->end) : -1;
    }

private:
    // The link while its text is the one shown.
    const TranscriptDocument::Link *link() const {
        // Looks the link up anew on each call instead of keeping a pointer. It gives null when the
        // view is gone, when the view shows no document or a different one, or when the index is
        // past the end. An expired weak reference locks to null, which cannot equal the non-null
        // shown document. The pointer belongs to the document, so use it within the call and do
        // not store it.
        if (!m_view)
            return nullptr;
        const std::shared_ptr<const TranscriptDocument> &shown = m_view->document();
        if (!shown || shown != m_document.lock() || m_index >= qsizetype(shown->links().size()))
            return nullptr;
        return &shown->links()[size_t(m_index)];
    }

    QPointer<SpeakerTextView> m_view;
    std::weak_ptr<const TranscriptDocument> m_document;
    qsizetype m_index;
};

// Qt offers each class name to the installed factories; a null answer leaves the object to others.
// The cast repeats the test on the real type, because the name alone does not prove it.
QAccessibleInterface *factory(const QString &className, QObject *object) {
    if (className != QLatin1String("SpeakerTextView"))
        return nullptr;
    auto *view = qobject_cast<SpeakerTextView *>(object);
    return view ? new SpeakerTextAccessible(view) : nullptr;
}

} // namespace

void SpeakerTextAccessible::installFactory() {
    // A static local is initialised once, so the factory is installed a single time however many
    // views are constructed.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void SpeakerTextAccessible::announceFocus(SpeakerTextView *view, qsizetype index) {
    if (!QAccessible::isActive())
        return;
    // Asking for the child creates and registers the link if needed, so the event has an interface
    // to name. An index that is out of range gives null and nothing is sent.
    QAccessibleInterface *text = QAccessible::queryAccessibleInterface(view);
    if (QAccessibleInterface *link = text ? text->child(int(index)) : nullptr) {
        QAccessibleEvent event(link, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

SpeakerTextAccessible::SpeakerTextAccessible(SpeakerTextView *view)
    : DrawnTextAccessible(view, QAccessible::EditableText) {}

// The registered children belong to Qt's accessibility cache, not to this object, so they are
// deleted there by id.
SpeakerTextAccessible::~SpeakerTextAccessible() {
    for (QAccessible::Id id : std::as_const(m_children))
        QAccessible::deleteAccessibleInterface(id);
}

SpeakerTextView *SpeakerTextAccessible::view() const {
    // The static cast holds because the constructor accepts nothing but a SpeakerTextView.
    return static_cast<SpeakerTextView *>(widget());
}

QString SpeakerTextAccessible::text(QAccessible::Text kind) const {
    // The whole text is one shared string: giving it copies nothing.
    if (kind == QAccessible::Value)
        return view()->text();
    return QAccessibleWidget::text(kind);
}

void SpeakerTextAccessible::dropStaleChildren() const {
    const std::shared_ptr<const TranscriptDocument> &shown = view()->document();
    // The expired test matters when no document is shown: an expired reference locks to null and
    // would equal the null `shown`, leaving children of a vanished document in place.
    if (!m_childrenOf.expired() && m_childrenOf.lock() == shown)
        return;
    for (QAccessible::Id id : std::as_const(m_children))
        QAccessible::deleteAccessibleInterface(id);
    m_children.clear();
    m_childrenOf = shown;
}

int SpeakerTextAccessible::childCount() const {
    const std::shared_ptr<const TranscriptDocument> &shown = view()->document();
    return shown ? int(shown->links().size()) : 0;
}

QAccessibleInterface *SpeakerTextAccessible::child(int index) const {
    if (index < 0 || index >= childCount())
        return nullptr;
    dropStaleChildren();
    // Handing out the registered interface again keeps a link's id stable between calls, which
    // clients and indexOfChild depend on.
    if (const auto found = m_children.constFind(index); found != m_children.cend())
        return QAccessible::accessibleInterface(found.value());
    auto *link = new LinkAccessible(view(), view()->document(), index);
    m_children.insert(index, QAccessible::registerAccessibleInterface(link));
    return link;
}

int SpeakerTextAccessible::indexOfChild(const QAccessibleInterface *child) const {
    if (!child)
        return -1;
    dropStaleChildren();
    // Interfaces are compared by their registered id. A link that was never requested through
    // child() is not in the table, so it has no index to report.
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child));
    for (auto it = m_children.cbegin(); it != m_children.cend(); ++it)
        if (it.value() == id)
            return it.key();
    return -1;
}

QAccessibleInterface *SpeakerTextAccessible::childAt(int x, int y) const {
    const QPoint point = view()->viewport()->mapFromGlobal(QPoint(x, y));
    if (!view()->viewport()->rect().contains(point) || !view()->document())
        return nullptr;
    // Asks for the character exactly under the point, so the blank space beside or below the text
    // gives -1 rather than the nearest link.
    const qsizetype link = view()->document()->linkAt(view()->positionAt(point, true));
    return link >= 0 ? child(int(link)) : nullptr;
}

// --- text -----------------------------------------------------------------------------------

std::optional<std::pair<int, int>> SpeakerTextAccessible::selectedRange() const {
    if (view()->selectionStart() >= view()->selectionEnd())
        return std::nullopt;
    return std::pair(int(view()->selectionStart()), int(view()->selectionEnd()));
}

void SpeakerTextAccessible::select(int start, int end) {
    view()->select(start, end);
    view()->ensureVisible(view()->cursorPosition());
}

void SpeakerTextAccessible::clearSelection() {
    // Collapsing the selection onto the caret leaves the caret where it is.
    view()->select(view()->cursorPosition(), view()->cursorPosition());
}

int SpeakerTextAccessible::cursorPosition() const {
    return int(view()->cursorPosition());
}

QString SpeakerTextAccessible::text(int startOffset, int endOffset) const {
    const QString &all = view()->document() ? view()->document()->text() : QString();
    // The end is clamped against the already clamped start, so a reversed or oversized range never
    // gives a negative length: (5, 3) gives an empty string.
    startOffset = std::clamp(startOffset, 0, int(all.size()));
    endOffset = std::clamp(endOffset, startOffset, int(all.size()));
    return all.mid(startOffset, endOffset - startOffset);
}

int SpeakerTextAccessible::characterCount() const {
    return view()->document() ? int(view()->document()->size()) : 0;
}

// Requires a shown document: the paragraph branch dereferences it unchecked. stretch() tests for
// one before calling.
std::pair<qsizetype, qsizetype>
SpeakerTextAccessible::around(qsizetype offset, QAccessible::TextBoundaryType boundaryType) const {
    if (boundaryType == QAccessible::LineBoundary)
        return view()->rowAt(offset);
    const TranscriptDocument &document = *view()->document();
    const int line = document.lineOf(offset);
    return {document.lineStart(line), document.lineEnd(line)};
}

// Finds the piece of text at, before or after an offset, or (-1, -1) when there is none. An offset
// of -1 stands for the end of the text. In "ab\ncd" the paragraph at offset 1 is (0, 2); the one
// after it skips the "\n" at 2 and is (3, 5); after that there is none, as 5 is the character
// count.
std::pair<int, int> SpeakerTextAccessible::stretch(int offset,
                                                   QAccessible::TextBoundaryType boundary,
                                                   Side side) const {
    const std::pair<int, int> none{-1, -1};
    const int count = characterCount();
    if (offset == -1)
        offset = count;
    if (!view()->document() || offset < 0 || offset > count)
        return none;
    switch (boundary) {
    case QAccessible::CharBoundary:
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary: {
        std::pair<int, int> found;
        AccessibleTextWindow::text(view()->document()->text(), offset, side, boundary, &found.first,
                                   &found.second);
        return found;
    }
    case QAccessible::NoBoundary:
        return side == Side::at ? std::pair(0, count) : none;
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
        break;
    }
    const auto [first, second] = around(offset, boundary);
    switch (side) {
    case Side::at:
        return {int(first), int(second)};
    case Side::before:
        // One position before the start belongs to the previous row or paragraph, so the same
        // lookup is run there. The recursion uses Side::at and so goes one level deep.
        return first == 0 ? none : stretch(int(first - 1), boundary, Side::at);
    case Side::after: {
        // A wrapped row ends where the next begins, so nothing is skipped between rows of one
        // line.
        qsizetype next = second;
        // Over the "\n" that ends a line.
        if (next < count && view()->document()->text().at(next) == u'\n')
            ++next;
        return next >= count ? none : stretch(int(next), boundary, Side::at);
    }
    }
    return none;
}

QRect SpeakerTextAccessible::characterRect(int offset) const {
    const QRect drawn = view()->drawnCharacterRect(offset);
    // An empty answer is passed on before mapping, since mapping it would give a made-up screen
    // position.
    if (drawn.isEmpty())
        return {};
    return QRect(view()->viewport()->mapToGlobal(drawn.topLeft()), drawn.size());
}

int SpeakerTextAccessible::offsetAtPoint(const QPoint &point) const {
    const QPoint local = view()->viewport()->mapFromGlobal(point);
    if (!view()->viewport()->rect().contains(local))
        return -1;
    return int(view()->positionAt(local, true));
}

void SpeakerTextAccessible::scrollToSubstring(int startIndex, int endIndex) {
    // The start is brought into view last, so it wins when the range is taller than the viewport.
    view()->ensureVisible(endIndex);
    view()->ensureVisible(startIndex);
}

QString SpeakerTextAccessible::attributes(int offset, int *startOffset, int *endOffset) const {
    // One look for the whole text: links are children of their own.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}
