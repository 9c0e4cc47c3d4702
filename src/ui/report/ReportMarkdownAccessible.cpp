#include "ReportMarkdownAccessible.h"

#include "ui/report/ReportMarkdownDocument.h"
#include "ui/report/ReportMarkdownTable.h"
#include "ui/report/ReportMarkdownView.h"

#include <QPointer>
#include <QScrollBar>
#include <QWidget>

namespace {

// One element of a report, or one cell of a table, for assistive tools.
class PartAccessible : public QAccessibleInterface {
public:
    PartAccessible(QWidget *owner, int index)
        : m_owner(owner)
        , m_index(index) {}

    bool isValid() const override { return describe().valid; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override {
        return m_owner ? m_owner->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface *parent() const override {
        return m_owner ? QAccessible::queryAccessibleInterface(m_owner) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? describe().text : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override {
        const Description description = describe();
        if (!description.rect.isValid())
            return {};
        return QRect(m_owner->mapToGlobal(description.rect.topLeft()), description.rect.size());
    }
    QAccessible::Role role() const override { return describe().role; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        state.selectableText = true;
        state.offscreen = !describe().rect.isValid();
        return state;
    }

private:
    struct Description {
        bool valid = false;
        QAccessible::Role role = QAccessible::StaticText;
        QString text;
        QRect rect; // in the owner; invalid while not laid out
    };

    Description describe() const {
        Description description;
        if (auto *view = qobject_cast<ReportMarkdownView *>(m_owner.data())) {
            const ReportMarkdownDocument *document = view->document();
            if (!document || m_index >= document->entries.size())
                return description;
            const ReportMarkdownDocument::Entry &entry = document->entries[m_index];
            description.valid = true;
            if (entry.isTable) {
                description.role = QAccessible::Table;
            } else {
                description.text = entry.paragraph.text.toPlainText();
                if (entry.paragraph.kind == ReportMarkdownParagraph::Kind::heading)
                    description.role = QAccessible::Heading;
            }
            if (m_index < view->laidOutEntries())
                description.rect = view->entryRect(m_index);
        } else if (auto *table = qobject_cast<ReportMarkdownTable *>(m_owner.data())) {
            const ReportMarkdownTable::Layout &layout = *table->layout();
            const int columns = layout.columnCount();
            if (columns == 0 || m_index / columns >= layout.rows().size())
                return description;
            const qsizetype row = m_index / columns;
            const int column = m_index % columns;
            description.valid = true;
            description.role =
                layout.rows()[row].isHeading ? QAccessible::Heading : QAccessible::Cell;
            description.text = layout.rows()[row].cells.value(column).toPlainText();
            if (row < layout.laidOutRows())
                description.rect =
                    QRect(layout.columnLeft(column) - table->horizontalScrollBar()->value(),
                          layout.rowTop(row), layout.columnWidth(column),
                          layout.rowBottom(row) - layout.rowTop(row));
        }
        return description;
    }

    QPointer<QWidget> m_owner;
    int m_index;
};

QAccessibleInterface *factory(const QString &className, QObject *object) {
    if (className != QLatin1String("ReportMarkdownView") &&
        className != QLatin1String("ReportMarkdownTable"))
        return nullptr;
    auto *widget = qobject_cast<QWidget *>(object);
    return widget ? new ReportMarkdownAccessible(widget) : nullptr;
}

} // namespace

void ReportMarkdownAccessible::installFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

ReportMarkdownAccessible::ReportMarkdownAccessible(QWidget *widget)
    : QAccessibleWidget(widget, qobject_cast<ReportMarkdownTable *>(widget)
                                    ? QAccessible::Table
                                    : QAccessible::Document) {}

ReportMarkdownAccessible::~ReportMarkdownAccessible() {
    for (QAccessible::Id id : std::as_const(m_children))
        QAccessible::deleteAccessibleInterface(id);
}

int ReportMarkdownAccessible::childCount() const {
    if (auto *view = qobject_cast<ReportMarkdownView *>(widget()))
        return view->document() ? int(view->document()->entries.size()) : 0;
    if (auto *table = qobject_cast<ReportMarkdownTable *>(widget()))
        return int(table->layout()->rows().size()) * table->layout()->columnCount();
    return 0;
}

QAccessibleInterface *ReportMarkdownAccessible::child(int index) const {
    if (index < 0 || index >= childCount())
        return nullptr;
    if (auto *view = qobject_cast<ReportMarkdownView *>(widget())) {
        // A table near the part in view has its widget, which speaks for itself.
        if (ReportMarkdownTable *table = view->tableView(index))
            return QAccessible::queryAccessibleInterface(table);
    }
    if (const auto found = m_children.constFind(index); found != m_children.cend())
        return QAccessible::accessibleInterface(found.value());
    auto *part = new PartAccessible(widget(), index);
    m_children.insert(index, QAccessible::registerAccessibleInterface(part));
    return part;
}

int ReportMarkdownAccessible::indexOfChild(const QAccessibleInterface *child) const {
    if (!child)
        return -1;
    if (auto *table = qobject_cast<ReportMarkdownTable *>(child->object())) {
        auto *view = qobject_cast<ReportMarkdownView *>(widget());
        return view ? int(view->entryOf(table)) : -1;
    }
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child));
    for (auto it = m_children.cbegin(); it != m_children.cend(); ++it) {
        if (it.value() == id)
            return it.key();
    }
    return -1;
}
