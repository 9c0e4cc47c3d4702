#pragma once

#include <QAccessibleWidget>
#include <QHash>

// What assistive tools see of a drawn report: the view's elements as children (headings marked as
// headings, paragraphs as text, each table as its own widget), and a table's cells as its
// children, the cells of its heading row marked as headings. The children are made when asked
// for, so a long report costs nothing until a tool walks it.
class ReportMarkdownAccessible : public QAccessibleWidget {
public:
    // Lets Qt make these interfaces for report views and their tables.
    static void installFactory();

    explicit ReportMarkdownAccessible(QWidget *widget);
    ~ReportMarkdownAccessible() override;

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;

private:
    mutable QHash<int, QAccessible::Id> m_children;
};
