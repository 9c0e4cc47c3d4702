#pragma once

#include <QLayout>
#include <QList>

// A row of controls that keeps to its width: leading items from the left edge, trailing items
// against the right edge, all on one line while they fit; otherwise the items wrap onto further
// lines (the trailing ones start a line of their own), so nothing is cut off or squeezed.
class FlowRow : public QLayout {
public:
    explicit FlowRow(QWidget *parent = nullptr);
    ~FlowRow() override;

    void setHorizontalSpacing(int spacing) { m_horizontal = spacing; }
    void setVerticalSpacing(int spacing) { m_vertical = spacing; }
    // Leading items come first, in the order added; addItem() adds a leading item.
    void addTrailingWidget(QWidget *widget);

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    struct Entry {
        QLayoutItem *item;
        bool trailing;
    };
    // Lays the items out in `rect` (or only measures, when `apply` is false); returns the height.
    int arrange(const QRect &rect, bool apply) const;

    QList<Entry> m_items;
    int m_horizontal = 8;
    int m_vertical = 8;
};
