/*
 * Shows real report views in a scroll area and compares what they lay out, draw, select and tell
 * assistive tools with the Markdown they were given. Nearly all tests get their view from shown(),
 * which returns once the part in view is laid out; the result owns the scroll area and with it the
 * view, so it has to outlive the pointers taken from it. Layout goes on as the reader scrolls, so
 * tests that look further down scroll first and wait before they measure. Clipboard, keyboard
 * focus and URL handlers are shared by the whole process, which is why tests activate their window
 * and put handlers back.
 */
#include "PatientWaits.h"
#include "TestEnvironment.h"
#include "analysis/ReportMarkdownDocument.h"
#include "ui/report/ReportMarkdownStyle.h"
#include "ui/report/ReportMarkdownTable.h"
#include "ui/report/ReportMarkdownView.h"

#include "platform/BackgroundTasks.h"

#include <QtTest>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>

namespace {

// Records every URL that something tries to open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // QDesktopServices calls this by its name, given as a string, so a rename compiles but no
    // longer records anything. It has to stay a slot that takes one QUrl.
    void open(const QUrl &url) { urls << url; }
};

// A view of `markdown` shown the way the report shows it: in a vertical scroll area `width` wide,
// its first screen drawn.
struct Shown {
    // Owns the view too, since QScrollArea::setWidget() takes ownership. Destroying this struct
    // therefore destroys the view and its tables.
    std::unique_ptr<QScrollArea> area;
    // Null when the window was not exposed or the layout did not finish in time, so tests check
    // the struct before they use the arrow operator.
    ReportMarkdownView *view = nullptr;

    ReportMarkdownView *get() const { return view; }
    ReportMarkdownView *operator->() const { return view; }
    explicit operator bool() const { return view; }
};

// Laid out for the part in view, and as tall as that.
bool drawn(ReportMarkdownView *view) {
    // The height is compared as well because the scroll area resizes the view in a step of its
    // own; rectangles read before that could belong to an older size.
    return view->isSettled() && view->height() == view->sizeHint().height();
}

// Waits for two things in turn, the window being exposed and the layout settling, and gives back
// an empty result if either times out. The size is that of the scroll area, so the view is
// narrower than `width` by the vertical scroll bar.
Shown shown(const QString &markdown, int width = 700, int height = 900) {
    Shown result;
    result.area = std::make_unique<QScrollArea>();
    result.area->setWidgetResizable(true);
    result.area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that appeared only once the report had grown would narrow the view and wrap its
    // texts again; with the bar on from the start the width stays the same.
    result.area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *view = new ReportMarkdownView(markdown);
    result.area->setWidget(view);
    result.area->resize(width, height);
    result.area->show();
    if (!QTest::qWaitForWindowExposed(result.area.get()))
        return {};
    if (!QTest::qWaitFor([view] { return drawn(view); }, 20000))
        return {};
    // Set last, so a pointer that is not null means a view that has been drawn.
    result.view = view;
    return result;
}

// Scrolls to the end until the whole report is laid out.
bool scrolledToTheEnd(const Shown &shownView) {
    QScrollBar *bar = shownView.area->verticalScrollBar();
    return QTest::qWaitFor(
        [&] {
            // The maximum grows as more of the report is laid out, so the bar is moved to it again
            // on each poll. The final comparison rejects the case where the range has grown since
            // the bar was set.
            bar->setValue(bar->maximum());
            return drawn(shownView.get()) &&
                   shownView->laidOutEntries() == shownView->document()->entries.size() &&
                   bar->value() == bar->maximum();
        },
        60000);
}

// The entry must exist, as no range is checked. The reference points into the view's document, so
// it should not be kept once the view is given another text.
const ReportMarkdownParagraph &paragraph(const Shown &view, qsizetype entry) {
    return view->document()->entries[entry].paragraph;
}

// Every widget inside the view, the view included.
qsizetype widgetCount(QWidget *view) {
    // The search is recursive, so the viewport and scroll bars inside a table count as well; that
    // makes the number fit for comparing two views.
    return view->findChildren<QWidget *>().size() + 1;
}

// A table of `rows` rows of short Russian text under a header row.
QString table(int rows, int columns = 3) {
    QString text = "|";
    for (int column = 0; column < columns; ++column)
        text += " Колонка " + QString::number(column) + " |";
    text += "\n|";
    for (int column = 0; column < columns; ++column)
        text += "---|";
    text += "\n";
    for (int row = 0; row < rows; ++row) {
        text += "|";
        for (int column = 0; column < columns; ++column)
            text += " ячейка " + QString::number(row) + "." + QString::number(column) + " |";
        text += "\n";
    }
    return text;
}

} // namespace

class ReportMarkdownViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void headings_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QFont>("font");
        QTest::addColumn<int>("spaceAbove");
        // The level 1 font is put together here from the application font instead of being asked
        // from the style, so the test pins its size and weight by number.
        QFont title = QApplication::font();
        title.setPixelSize(29);
        title.setWeight(QFont::DemiBold);
        QTest::newRow("level 1") << "# Итоги" << title << 0;
        QTest::newRow("level 2") << "## Итоги" << ReportMarkdownStyle::title2Font() << 12;
        QTest::newRow("level 4") << "#### Итоги" << ReportMarkdownStyle::headlineFont() << 12;
        QTest::newRow("level 6") << "###### Итоги" << ReportMarkdownStyle::headlineFont() << 12;
        // The heading wins over the list item around it: it is expected as a heading entry at the
        // left edge, with neither marker nor indent.
        QTest::newRow("inside a list item")
            << "- ## Итоги" << ReportMarkdownStyle::title2Font() << 12;
    }
    void headings() {
        QFETCH(QString, markdown);
        QFETCH(QFont, font);
        QFETCH(int, spaceAbove);
        // The paragraph in front makes the heading entry 1, which gives the spacing between
        // elements something to be measured from.
        const auto view = shown("Перед\n\n" + markdown);
        QVERIFY(view);
        QCOMPARE(view->laidOutEntries(), 2);
        const auto &heading = paragraph(view, 1);
        QCOMPARE(heading.kind, ReportMarkdownParagraph::Kind::heading);
        QCOMPARE(heading.text.toPlainText(), QString("Итоги"));
        const auto style = view->textStyle(heading);
        QCOMPARE(style.font.pixelSize(), font.pixelSize());
        QCOMPARE(style.font.weight(), font.weight());
        // Padded above by the level's space and by 4 below; 8 between elements.
        const QRect rect = view->entryRect(1);
        // QRect::bottom() is the last row inside the rectangle, hence the 1. If the first entry
        // ends at row 19, the heading starts at 19 + 1 + 8 = 28.
        QCOMPARE(rect.top(), view->entryRect(0).bottom() + 1 + ReportMarkdownView::elementSpacing);
        QCOMPARE(view->textRect(1).top() - rect.top(), spaceAbove);
        QCOMPARE(rect.bottom() - view->textRect(1).bottom(), 4);
        QCOMPARE(view->textRect(1).left(), 0);

        // The accessible children follow the order of the entries, so index 1 is the heading here
        // too. Their rectangles are in screen coordinates, which is why the entry's rectangle is
        // mapped before it is compared.
        auto *accessible = QAccessible::queryAccessibleInterface(view.get());
        QVERIFY(accessible);
        QCOMPARE(accessible->childCount(), 2);
        QCOMPARE(accessible->child(0)->role(), QAccessible::StaticText);
        QCOMPARE(accessible->child(1)->role(), QAccessible::Heading);
        QCOMPARE(accessible->child(1)->text(QAccessible::Name), QString("Итоги"));
        QCOMPARE(accessible->indexOfChild(accessible->child(1)), 1);
        QCOMPARE(accessible->child(1)->rect(),
                 QRect(view->mapToGlobal(rect.topLeft()), rect.size()));
    }

    void listItems_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("items"); // marker@indent text
        QTest::newRow("bullet with a nested bullet")
            << "- внешний\n  - внутренний" << QStringList{"•@0 внешний", "◦@20 внутренний"};
        QTest::newRow("ordered from 1") << "1. раз\n2. два" << QStringList{"1.@0 раз", "2.@0 два"};
        // Each level indents by 20 up to 80, where it stops: the fifth and the sixth item both
        // stand at 80. Only the outermost level has the filled bullet.
        QTest::newRow("six deep") << "- 1\n  - 2\n    - 3\n      - 4\n        - 5\n          - 6"
                                  << QStringList{"•@0 1",  "◦@20 2", "◦@40 3",
                                                 "◦@60 4", "◦@80 5", "◦@80 6"};
    }
    void listItems() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, items);
        const auto view = shown(markdown);
        QVERIFY(view);
        const QFontMetricsF metrics(ReportMarkdownStyle::bodyFont());
        QStringList drawn;
        for (qsizetype entry = 0; entry < view->laidOutEntries(); ++entry) {
            const auto &item = paragraph(view, entry);
            QCOMPARE(item.kind, ReportMarkdownParagraph::Kind::listItem);
            QCOMPARE(view->textStyle(item).font.pixelSize(), 15);
            QCOMPARE(view->textStyle(item).lineSpacing, 4.0);
            // The text follows the marker after 9 points.
            QCOMPARE(view->textRect(entry).left(),
                     item.indent + qCeil(metrics.horizontalAdvance(item.marker)) + 9);
            // Puts marker, indent and text together in the form of the data rows, so one
            // comparison covers all three and the order of the items.
            drawn << item.marker + "@" + QString::number(item.indent) + " " +
                         item.text.toPlainText();
        }
        QCOMPARE(drawn, items);

        // The marker is drawn at the item's indent in the secondary colour: lighter than the
        // text beside it.
        const QImage image = view->grab().toImage();
        // Gives the smallest sum of red, green and blue in a rectangle: 0 is black, 765 is white.
        // The darkest pixel stands for the colour of the text, since the edges of letters are
        // blended with the background. Coordinates are multiplied by the device pixel ratio
        // because the grabbed image holds physical pixels.
        const auto darkest = [&](const QRect &rect) {
            int value = 255 * 3;
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    const QColor pixel = image.pixelColor(x * image.devicePixelRatio(),
                                                          y * image.devicePixelRatio());
                    value = std::min(value, pixel.red() + pixel.green() + pixel.blue());
                }
            }
            return value;
        };
        // The last item is the most deeply nested one in the nested rows, so there is a blank
        // strip to the left of its marker to compare with.
        const qsizetype last = view->laidOutEntries() - 1;
        const QRect textRect = view->textRect(last);
        const int indent = paragraph(view, last).indent;
        const int marker =
            darkest(QRect(indent, textRect.top(), textRect.left() - indent, textRect.height()));
        // At indent 0 there is no strip before the marker, so the sum for white, 765, takes its
        // place.
        const int beforeMarker =
            indent > 0 ? darkest(QRect(0, textRect.top(), indent, textRect.height())) : 255 * 3;
        const int text = darkest(textRect);
        // Smaller is darker: the text must be darkest, then the marker, then the blank strip. A
        // marker drawn at the wrong indent would darken that strip and fail here. On failure the
        // three sums are printed in this order.
        QVERIFY2(text < marker && marker < beforeMarker,
                 qPrintable(QString("%1 %2 %3").arg(text).arg(marker).arg(beforeMarker)));
    }

    void plainBlocks_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("paragraph") << "Просто текст." << QStringList{"Просто текст."};
        QTest::newRow("block quote") << "> цитата" << QStringList{"цитата"};
        // Both lines of code belong to one entry, joined by a line break, and the fence itself is
        // not shown.
        QTest::newRow("fenced code") << "```\nкод();\nещё();\n```" << QStringList{"код();\nещё();"};
        QTest::newRow("HTML shown as text")
            << "<img src=x onerror=alert(1)>\n\nа <b>б</b>"
            << QStringList{"<img src=x onerror=alert(1)>", "а <b>б</b>"};
        // An empty report still has one entry with an empty text, so the view is never without an
        // element here.
        QTest::newRow("empty report") << "" << QStringList{""};
        // A report that would otherwise show nothing shows its source instead.
        QTest::newRow("nothing but rules") << "---" << QStringList{"---"};
    }
    void plainBlocks() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, texts);
        const auto view = shown(markdown);
        QVERIFY(view);
        QStringList drawn;
        for (qsizetype entry = 0; entry < view->laidOutEntries(); ++entry) {
            const auto &plain = paragraph(view, entry);
            QCOMPARE(plain.kind, ReportMarkdownParagraph::Kind::body);
            QCOMPARE(view->textStyle(plain).font.pixelSize(), 15);
            QCOMPARE(view->textStyle(plain).font.weight(), QFont::Normal);
            QCOMPARE(view->textStyle(plain).lineSpacing, 4.0);
            // Equal rectangles mean that plain blocks, quotes and code included, have neither
            // padding nor indent.
            QCOMPARE(view->textRect(entry), view->entryRect(entry));
            drawn << plain.text.toPlainText();
        }
        QCOMPARE(drawn, texts);
        // Lines of code are lines on the screen too.
        if (markdown.startsWith("```")) {
            const QRect first = view->characterRect(0, 0);
            // The character after the line break is the first of the second line: "код();" has six
            // characters, the break is at 6, so this asks for character 7.
            const QRect second = view->characterRect(0, texts[0].indexOf('\n') + 1);
            QCOMPARE(second.left(), first.left());
            QVERIFY(second.top() > first.bottom());
        }
    }

    void tables_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QStringList>("firstBodyRow");
        QTest::newRow("three columns") << "| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |"
                                       << QList<int>{114, 220, 112} << QStringList{"1", "2", "3"};
        QTest::newRow("six columns")
            << "|a|b|c|d|e|f|\n|---|---|---|---|---|---|\n|1|2|3|4|5|6|"
            << QList<int>{112, 168, 90, 102, 116, 132} << QStringList{"1", "2", "3", "4", "5", "6"};
        QTest::newRow("seven columns")
            << "|a|b|c|d|e|f|g|\n|---|---|---|---|---|---|---|\n|1|2|3|4|5|6|7|"
            << QList<int>{114, 220, 112, 132, 142, 140, 140}
            << QStringList{"1", "2", "3", "4", "5", "6", "7"};
        // The column is empty in the header and in the body, so it goes, and the remaining two
        // take the first two widths.
        QTest::newRow("empty last column is dropped")
            << "| a | b |  |\n|---|---|---|\n| 1 | 2 |  |" << QList<int>{114, 220}
            << QStringList{"1", "2"};
        // Here the header has text in the column, so the column stays, and the empty cell must not
        // pull the third one to the left.
        QTest::newRow("empty middle cell keeps its width")
            << "| a | b | c |\n|---|---|---|\n| 1 |  | 3 |" << QList<int>{114, 220, 112}
            << QStringList{"1", "", "3"};
        QTest::newRow("aligned columns are drawn from the leading edge")
            << "| a | b | c |\n|:---|:---:|---:|\n| 1 | 2 | 3 |" << QList<int>{114, 220, 112}
            << QStringList{"1", "2", "3"};
    }
    void tables() {
        QFETCH(QString, markdown);
        QFETCH(QList<int>, widths);
        QFETCH(QStringList, firstBodyRow);
        // Text on both sides makes the table entry 1 of 3, so its position is checked away from
        // the top. The blank lines keep the surrounding text out of the table.
        const auto view = shown("До таблицы\n\n" + markdown + "\n\nПосле таблицы");
        QVERIFY(view);
        QCOMPARE(view->laidOutEntries(), 3);
        // One widget draws the whole table, in the table's place.
        auto *table = view->tableView(1);
        QVERIFY(table);
        QCOMPARE(view->findChildren<ReportMarkdownTable *>().size(), 1);
        QCOMPARE(table->geometry().top(), view->entryRect(1).top());
        // The entry reaches below the widget by the bottom padding; the widget itself ends with
        // its last row.
        QCOMPARE(table->geometry().bottom() + ReportMarkdownTable::bottomPadding,
                 view->entryRect(1).bottom());
        const auto &layout = *table->layout();
        QVERIFY(layout.isComplete());
        QCOMPARE(layout.rows().size(), 2);
        QVERIFY(layout.rows()[0].isHeading);
        QVERIFY(!layout.rows()[1].isHeading);
        QList<int> drawnWidths;
        QStringList cells;
        for (int column = 0; column < layout.columnCount(); ++column) {
            drawnWidths << layout.columnWidth(column);
            // Asking with value() gives an empty text if the row holds no cell for this column,
            // where indexing would be out of range.
            cells << layout.rows()[1].cells.value(column).toPlainText();
            // Each text from its cell's leading edge, padded by 10 and 8, whatever the
            // column's alignment.
            if (!cells.last().isEmpty()) {
                // The table has not been scrolled, so a character's place in the widget can be
                // compared directly with the layout's columns and rows. Empty cells are skipped
                // because they have no character to measure.
                const QRect character = table->characterRect(1, column, 0);
                QCOMPARE(character.left(), layout.columnLeft(column) + 10);
                QCOMPARE(character.top(), layout.rowTop(1) + 8);
            }
        }
        QCOMPARE(drawnWidths, widths);
        QCOMPARE(cells, firstBodyRow);
        // One divider between the rows; rows as tall as their text and padding.
        QCOMPARE(layout.rowTop(1), layout.rowBottom(0) + 1);
        const QFontMetrics callout(ReportMarkdownStyle::calloutFont());
        // The 16 is the padding of 8 above and 8 below the text. A cell may take several lines, so
        // this is a lower bound.
        QVERIFY(layout.rowBottom(0) - layout.rowTop(0) >= callout.height() + 16);

        QCOMPARE(table->layout()->style(true).font.weight(), QFont::DemiBold);
        QCOMPARE(table->layout()->style(false).font.weight(), QFont::Normal);
        QCOMPARE(table->layout()->style(false).font.pixelSize(),
                 ReportMarkdownStyle::calloutFont().pixelSize());
        QCOMPARE(table->layout()->style(false).lineSpacing, 3.0);

        // The header row on the control-background colour, other rows clear.
        const QImage image = table->viewport()->grab().toImage();
        const auto pixel = [&](int x, int y) {
            return image.pixelColor(x * image.devicePixelRatio(), y * image.devicePixelRatio());
        };
        // The point is 3 from the column's edge and 2 above the row's bottom, inside the padding
        // of 10 and 8, so no letter can lie under it. The body row is sampled in its bottom
        // padding for the same reason.
        QCOMPARE(pixel(layout.columnLeft(0) + 3, layout.rowBottom(0) - 2).rgb(),
                 ReportMarkdownStyle::controlBackgroundColor(view.get()).rgb());
        QVERIFY(pixel(layout.columnWidth(0) / 2, layout.rowBottom(1) - 2).rgb() !=
                ReportMarkdownStyle::controlBackgroundColor(view.get()).rgb());

        // For assistive tools: the table is the second element, its heading cells headings.
        auto *accessible = QAccessible::queryAccessibleInterface(view.get());
        // The view has to return the very interface the table widget has, not a second one, or the
        // lookup of its index on the next line would not match.
        QCOMPARE(accessible->child(1), QAccessible::queryAccessibleInterface(table));
        QCOMPARE(accessible->indexOfChild(accessible->child(1)), 1);
        auto *tableAccessible = accessible->child(1);
        // Cells are numbered row by row. With three columns there are six children: 0 to 2 are the
        // header, 3 to 5 the body row.
        QCOMPARE(tableAccessible->childCount(), 2 * layout.columnCount());
        for (int column = 0; column < layout.columnCount(); ++column) {
            QCOMPARE(tableAccessible->child(column)->role(), QAccessible::Heading);
            QCOMPARE(tableAccessible->child(layout.columnCount() + column)->role(),
                     QAccessible::Cell);
            QCOMPARE(tableAccessible->child(layout.columnCount() + column)->text(QAccessible::Name),
                     firstBodyRow.value(column));
        }
    }

    // A table wider than the report scrolls sideways, and its scroll bar does not cover a row.
    void wideTableScrolls() {
        // The seven columns add up to 1000, far more than the 400 of the scroll area.
        const auto view =
            shown("|a|b|c|d|e|f|g|\n|---|---|---|---|---|---|---|\n|1|2|3|4|5|6|7|", 400);
        QVERIFY(view);
        auto *table = view->tableView(0);
        QVERIFY(table);
        QVERIFY(table->horizontalScrollBar()->isVisible());
        QCOMPARE(table->width(), view->width());
        QCOMPARE(table->horizontalScrollBar()->maximum(),
                 table->layout()->width() - table->viewport()->width());
        // The viewport keeps the full height of the rows, so the scroll bar takes extra room below
        // them.
        QCOMPARE(table->viewport()->height(), table->layout()->height());
        table->horizontalScrollBar()->setValue(100);
        // A text starts 10 inside its column and moves left by the scrolled distance. If column 1
        // starts at 114, its text is now at 114 + 10 - 100 = 24.
        QCOMPARE(table->characterRect(1, 1, 0).left(), table->layout()->columnLeft(1) + 10 - 100);

        // The opposite case: a single column of 114 fits, so there is nothing to scroll and the
        // widget adds no height for a bar.
        const auto narrow = shown("| a |\n|---|\n| 1 |", 400);
        QVERIFY(narrow);
        auto *fitting = narrow->tableView(0);
        QCOMPARE(fitting->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(fitting->height(), fitting->layout()->height());
    }

    // However large a table, it is one widget laid out as far as the reader has come; empty
    // cells cost nothing.
    void largeTablesStayBounded_data() {
        QTest::addColumn<QString>("markdown");
        QTest::newRow("8,000 rows") << table(8000);
        // The header names 50 columns but each of the 200 rows gives one cell, so of 10,000 body
        // cells only 200 hold text.
        QString sparse = "|";
        for (int column = 0; column < 50; ++column)
            sparse += "a|";
        sparse += "\n|";
        for (int column = 0; column < 50; ++column)
            sparse += "---|";
        sparse += "\n";
        for (int row = 0; row < 200; ++row)
            sparse += "|x\n";
        QTest::newRow("50 columns, one cell a row") << sparse;
    }
    void largeTablesStayBounded() {
        QFETCH(QString, markdown);
        // A table of two rows sets the measure: a huge one must need exactly as many widgets. The
        // small view stays alive because it is counted again at the end.
        const auto small = shown(table(2));
        QVERIFY(small);
        const auto view = shown(markdown, 700, 600);
        QVERIFY(view);
        QCOMPARE(widgetCount(view.get()), widgetCount(small.get()));
        auto *tableView = view->tableView(0);
        QVERIFY(tableView);
        // This is a reference to the table's own layout, so the later checks see it grow; the
        // earlier number of rows has to be copied before scrolling.
        const auto &layout = *tableView->layout();
        // Laid out to a screen below the part in view, not to the end.
        QVERIFY(layout.laidOutRows() < layout.rows().size());
        // Two screens of 600: the one in view and the one below it.
        QVERIFY(layout.height() >= 2 * 600);

        // Reading on lays out more, still with one widget.
        QScrollBar *bar = view.area->verticalScrollBar();
        const qsizetype before = layout.laidOutRows();
        bar->setValue(bar->maximum());
        // More rows are laid out from the event loop after the bar has moved, so an immediate
        // check would fail.
        CRM_TRY_VERIFY(layout.laidOutRows() > before);
        CRM_TRY_VERIFY(drawn(view.get()));
        QCOMPARE(widgetCount(view.get()), widgetCount(small.get()));
    }

    // The wheel over a table scrolls the report; turned sideways, it scrolls a wide table.
    void wheelOverATable() {
        // Seven columns in a width of 400 and 200 rows in a height of 500 give both directions
        // room to scroll.
        const auto view = shown(table(200, 7), 400, 500);
        QVERIFY(view);
        auto *tableView = view->tableView(0);
        QVERIFY(tableView);
        QScrollBar *bar = view.area->verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        // As the window system delivers it: passed on to the parents while nobody takes it.
        const auto wheel = [&](QPoint delta) {
            const QPoint at(50, 100);
            QWheelEvent event(at, tableView->viewport()->mapToGlobal(at), QPoint(), delta,
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            // QApplication hands a wheel event on to parent widgets only if it is spontaneous. An
            // event made in the program is not, so without this it would stop at the table's
            // viewport and the report would not scroll.
            QSpontaneKeyEvent::setSpontaneous(&event);
            qApp->notify(tableView->viewport(), &event);
        };
        // One notch down, 120 being the usual step of a wheel. The table must leave it to the
        // scroll area, so its own bar stays at 0.
        wheel(QPoint(0, -120));
        QVERIFY(bar->value() > 0);
        QCOMPARE(tableView->horizontalScrollBar()->value(), 0);
        wheel(QPoint(-120, 0));
        QVERIFY(tableView->horizontalScrollBar()->value() > 0);
    }

    // Many tables one after another: only those near the part in view keep a widget.
    void manyTablesKeepFewWidgets() {
        QString markdown;
        // Captions and tables alternate, so entry 1 is the first table and the last entry is the
        // last table.
        for (int i = 0; i < 300; ++i)
            markdown += "Таблица " + QString::number(i) + "\n\n" + table(2) + "\n";
        const auto view = shown(markdown, 700, 500);
        QVERIFY(view);
        const qsizetype first = view->findChildren<ReportMarkdownTable *>().size();
        QVERIFY(first > 0);
        // A loose bound: the exact number depends on the fonts, but it must stay far below the 300
        // tables of the report.
        QVERIFY(first < 40);
        QVERIFY(scrolledToTheEnd(view));
        // Checked with waiting, because widgets that are no longer needed may go after the last
        // scroll step.
        CRM_TRY_VERIFY(view->findChildren<ReportMarkdownTable *>().size() < 40);
        QVERIFY(view->tableView(view->document()->entries.size() - 1));
        // The table scrolled out of view has lost its widget, so pointers from tableView() should
        // not be kept across scrolling.
        QVERIFY(!view->tableView(1));
    }

    // Quotes nested thousands deep around thousands of style changes come out as one text.
    void deepNesting() {
        // The quote marks all stand in one line, so the 3000 levels hold a single paragraph. Each
        // "*a*b" adds an emphasised "a" and a plain "b", which gives 6000 characters once the
        // asterisks are gone.
        QString markdown(3000, u'>');
        markdown += u' ';
        QString expected;
        for (int i = 0; i < 3000; ++i) {
            markdown += "*a*b";
            expected += "ab";
        }
        const auto view = shown(markdown);
        QVERIFY(view);
        QCOMPARE(view->document()->entries.size(), 1);
        QCOMPARE(paragraph(view, 0).text.toPlainText(), expected);
        // Just the view itself: neither the nesting nor the style changes may create child
        // widgets.
        QCOMPARE(widgetCount(view.get()), 1);
        QVERIFY(scrolledToTheEnd(view));
        QVERIFY(view->entryRect(0).height() > 0);
    }

    // A word longer than the line breaks anywhere instead of running off the side.
    void longWordWraps() {
        const QString word(20000, u'ж');
        const auto view = shown(word, 500);
        QVERIFY(view);
        QVERIFY(scrolledToTheEnd(view));
        const QRect first = view->characterRect(0, 0);
        // The last character is the one that would run off the side if the word were not broken,
        // and being below the first shows that there is more than one line.
        const QRect last = view->characterRect(0, word.size() - 1);
        QVERIFY(last.top() > first.top());
        QVERIFY(last.right() <= view->width());
        QCOMPARE(widgetCount(view.get()), 1);
    }

    void linksOpenNothing() {
        UrlRecorder recorder;
        for (const char *scheme : {"https", "http", "file", "mailto"})
            QDesktopServices::setUrlHandler(scheme, &recorder, "open");
        // The handlers hold a pointer to the local recorder. Declared after it, the guard runs
        // first on leaving, also when a check fails and returns early, so no handler is left
        // pointing at a destroyed object.
        const auto unset = qScopeGuard([] {
            for (const char *scheme : {"https", "http", "file", "mailto"})
                QDesktopServices::unsetUrlHandler(scheme);
        });
        const auto view = shown("Срок **пятница**, см. [план](https://example.com/plan) и "
                                "<mailto:a@example.com>.");
        QVERIFY(view);
        const auto &text = paragraph(view, 0).text;
        QCOMPARE(text.toPlainText(), QString("Срок пятница, см. план и mailto:a@example.com."));

        // Links keep their look: underlined in the link colour; the bold word is bold.
        const auto style = view->textStyle(paragraph(view, 0));
        const auto formats = ReportMarkdownTextLayout::formats(text, 0, text.size(), style);
        // Finds the first range that holds the offset, with the end excluded: "пятница" starts at
        // 5 and has 7 letters, so its range covers 5 to 11. Outside the ranges it gives a default
        // format, which fails the checks below.
        const auto formatAt = [&](qsizetype offset) {
            for (const auto &range : formats) {
                if (range.start <= offset && offset < range.start + range.length)
                    return range.format;
            }
            return QTextCharFormat();
        };
        // One character into the word, so the check does not depend on where exactly the range
        // begins.
        const int linkAt = text.toPlainText().indexOf("план") + 1;
        QVERIFY(formatAt(linkAt).fontUnderline());
        QCOMPARE(formatAt(linkAt).foreground().color(), view->palette().link().color());
        QCOMPARE(formatAt(linkAt).anchorHref(), QString("https://example.com/plan"));
        QCOMPARE(formatAt(text.toPlainText().indexOf("пятница") + 1).fontWeight(),
                 int(QFont::Bold));

        // One word from each link: the first stands behind a link text, the second is part of the
        // address shown as text.
        for (const QString &word : {QString("план"), QString("example")}) {
            const QPoint point =
                view->characterRect(0, text.toPlainText().indexOf(word) + 1).center();
            QTest::mouseClick(view.get(), Qt::LeftButton, {}, point);
            QTest::mouseDClick(view.get(), Qt::LeftButton, {}, point);
        }
        // An opening that was put off to the event loop would arrive here, before the list is
        // checked.
        QCoreApplication::processEvents();
        QVERIFY(recorder.urls.isEmpty());
        // The double click took the word under it.
        QCOMPARE(view->selection()->selectedText(), QString("example"));
    }

    // The keyboard alone reads and selects, as in a read-only text view: the caret moves by
    // characters, words, lines and to either end, across paragraphs and into tables; Shift
    // extends the selection and Ctrl+C copies it.
    void keyboardSelection() {
        using Position = ReportMarkdownSelection::Position;
        // The view numbers its texts 0 to 3: two paragraphs, the whole table as one text, and the
        // last paragraph. A position is such a number and an offset in that text.
        const auto view = shown("Первый абзац текста\n\nВторой абзац\n\n| a | b |\n|---|---|\n"
                                "| 1 | 2 |\n\nпоследний");
        QVERIFY(view);
        // Keyboard focus exists only in an active window, so the window is activated before focus
        // is set and checked.
        view.area->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.area.get()));
        QCOMPARE(view->focusPolicy(), Qt::StrongFocus);
        view->setFocus();
        QVERIFY(view->hasFocus());
        auto *selection = view->selection();
        QTest::keyClick(view.get(), Qt::Key_Right);
        QTest::keyClick(view.get(), Qt::Key_Right);
        QCOMPARE(selection->cursor(), (Position{0, 2}));
        QVERIFY(selection->isEmpty());
        // Moving by a word stops at its end: from 2 to 6 in "Первый", so the space after it is not
        // selected.
        QTest::keyClick(view.get(), Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(selection->selectedText(), QString("рвый"));
        QTest::keyClick(view.get(), Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(selection->selectedText(), QString("рвый абзац текста"));
        // Down leaves the first paragraph, which fits on one line here, for the second. The anchor
        // stays in the first, so the selection now spans two texts.
        QTest::keyClick(view.get(), Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(selection->cursor().text, 1);
        QCOMPARE(selection->anchor(), (Position{0, 2}));
        // Without Shift the selection is dropped and the caret goes to the start of the line it
        // was on, in text 1.
        QTest::keyClick(view.get(), Qt::Key_Home);
        QCOMPARE(selection->cursor(), (Position{1, 0}));
        QVERIFY(selection->isEmpty());
        QTest::keyClick(view.get(), Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(selection->cursor().text, 2);
        // The selection began at the start of text 1 and now runs through the table to the end.
        // Copying puts tabs between cells and line breaks between rows and between texts.
        QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QString("Второй абзац\na\tb\n1\t2\nпоследний"));
        QTest::keyClick(view.get(), Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(selection->cursor(), (Position{}));
        QVERIFY(selection->isEmpty());
        // At the very start there is nothing to the left, so the caret stays; Right at the very
        // end does the same below.
        QTest::keyClick(view.get(), Qt::Key_Left);
        QCOMPARE(selection->cursor(), (Position{}));
        QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
        // The last word has nine letters, so 9 is the position after its last one.
        QCOMPARE(selection->cursor(), (Position{3, 9}));
        QTest::keyClick(view.get(), Qt::Key_Right);
        QCOMPARE(selection->cursor(), (Position{3, 9}));
        QTest::keyClick(view.get(), Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(selection->selectedText(), QString("й"));
        // Left at the start of a text goes to the end of the one before: here, the table's.
        QTest::keyClick(view.get(), Qt::Key_Home);
        QTest::keyClick(view.get(), Qt::Key_Left);
        // The table's text is "a", tab, "b", line break, "1", tab, "2": seven characters, so 7 is
        // its end.
        QCOMPARE(selection->cursor(), (Position{2, 7}));
    }

    // Page Down moves the caret a screen down and brings it into view; Page Up back.
    void pageKeys() {
        QStringList paragraphs;
        for (int i = 0; i < 200; ++i)
            paragraphs << "Абзац " + QString::number(i);
        const auto view = shown(paragraphs.join("\n\n"), 500, 300);
        QVERIFY(view);
        view.area->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.area.get()));
        view->setFocus();
        QTest::keyClick(view.get(), Qt::Key_PageDown);
        QTest::keyClick(view.get(), Qt::Key_PageDown);
        const auto down = view->selection()->cursor();
        // The exact paragraph depends on font metrics; more than five shows that the caret moved
        // by screens, not by lines.
        QVERIFY(down.text > 5);
        CRM_TRY_VERIFY(view.area->verticalScrollBar()->value() > 0);
        const QRect caret = view->caretRect(down.text, down.offset);
        // The caret's rectangle and the visible region are both in the view's coordinates, so no
        // mapping is needed.
        QVERIFY(view->visibleRegion().boundingRect().contains(caret.center()));
        QTest::keyClick(view.get(), Qt::Key_PageUp, Qt::ShiftModifier);
        QVERIFY(view->selection()->cursor().text < down.text);
        QVERIFY(!view->selection()->isEmpty());
    }

    // Tab goes from link to link, in tables too, and Shift+Tab back; each link is selected, and
    // Enter on it opens nothing, as a click does not.
    void tabToLinks() {
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler("https", &recorder, "open");
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler("https"); });
        const auto view = shown("до [первая](https://a.example) и [вторая](https://b.example)\n\n"
                                "| [ячейка](https://c.example) |\n|---|\n| x |");
        QVERIFY(view);
        view.area->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.area.get()));
        view->setFocus();
        QTest::keyClick(view.get(), Qt::Key_Tab);
        QCOMPARE(view->selection()->selectedText(), QString("первая"));
        // Enter is pressed between two Tabs on purpose: besides opening nothing, it must leave the
        // selection where it is, or the next Tab would not reach the second link.
        QTest::keyClick(view.get(), Qt::Key_Return);
        QTest::keyClick(view.get(), Qt::Key_Tab);
        QCOMPARE(view->selection()->selectedText(), QString("вторая"));
        QTest::keyClick(view.get(), Qt::Key_Tab);
        QCOMPARE(view->selection()->selectedText(), QString("ячейка"));
        // The third link is in the table, which is text 1, so Tab has crossed from the paragraph
        // into the table.
        QCOMPARE(view->selection()->cursor().text, 1);
        // Qt reports Shift+Tab as a key of its own, Backtab, with Shift still held.
        QTest::keyClick(view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(view->selection()->selectedText(), QString("вторая"));
        // The Enter key of the number pad, which Qt tells apart from the Return key used above.
        QTest::keyClick(view.get(), Qt::Key_Enter);
        QCoreApplication::processEvents();
        QVERIFY(recorder.urls.isEmpty());
    }

    // Assistive tools get the report as a read-only text: its whole plain text, the caret and
    // the selection, both ways; and each link as a child of its paragraph that can be pressed.
    void accessibleText() {
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler("https", &recorder, "open");
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler("https"); });
        const auto view =
            shown("# Итоги\n\nтекст со [ссылкой](https://e.example)\n\n| a | b |\n|---|---|\n"
                  "| 1 | 2 |");
        QVERIFY(view);
        view.area->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.area.get()));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view.get());
        QVERIFY(accessible);
        QVERIFY(accessible->state().readOnly);
        QVERIFY(accessible->state().selectableText);
        QVERIFY(accessible->state().focusable);
        QAccessibleTextInterface *text = accessible->textInterface();
        QVERIFY(text);
        // Assistive tools count offsets through the whole report, a line break between texts
        // included. The heading takes 0 to 4, the paragraph starts at 6 and the table at 23, for
        // 30 characters in all.
        const QString whole("Итоги\nтекст со ссылкой\na\tb\n1\t2");
        QCOMPARE(text->characterCount(), whole.size());
        QCOMPARE(text->text(0, text->characterCount()), whole);
        // The end is excluded, so 8 to 20 are 12 characters.
        QCOMPARE(text->text(8, 20), whole.mid(8, 12));
        int start = 0;
        int end = 0;
        // Offset 8 lies inside the word that runs from 6 to 11. The bounds are written to start
        // and end along with the text.
        QCOMPARE(text->textAtOffset(8, QAccessible::WordBoundary, &start, &end), QString("текст"));
        QCOMPARE(start, 6);
        QCOMPARE(end, 11);
        // A line comes with the line break that ends it, and the line before or after may belong
        // to another element: here the heading and the table's first row.
        QCOMPARE(text->textAtOffset(8, QAccessible::LineBoundary, &start, &end),
                 QString("текст со ссылкой\n"));
        QCOMPARE(text->textAfterOffset(8, QAccessible::LineBoundary, &start, &end),
                 QString("a\tb\n"));
        QCOMPARE(text->textBeforeOffset(8, QAccessible::LineBoundary, &start, &end),
                 QString("Итоги\n"));

        text->setSelection(0, 6, 11);
        QCOMPARE(view->selection()->selectedText(), QString("текст"));
        QCOMPARE(text->selectionCount(), 1);
        text->selection(0, &start, &end);
        QCOMPARE(start, 6);
        QCOMPARE(end, 11);
        // The caret is at the end of the range that was set, not at its start.
        QCOMPARE(text->cursorPosition(), 11);
        view->setFocus();
        // Right goes on from the caret at 11 to 12 and drops the selection, instead of just
        // collapsing it to its end.
        QTest::keyClick(view.get(), Qt::Key_Right);
        QCOMPARE(text->cursorPosition(), 12);
        QCOMPARE(text->selectionCount(), 0);
        // The way back from a whole offset to a position: the table starts at 23, so 25 is offset
        // 2 in text 2, just before the "b".
        text->setCursorPosition(25);
        QCOMPARE(view->selection()->cursor(), (ReportMarkdownSelection::Position{2, 2}));
        const QRect character = text->characterRect(6);
        QVERIFY(character.isValid());
        // Both calls use screen coordinates. One pixel in from the corner is still in the left
        // part of the character, so the answer is the character's own offset.
        QCOMPARE(text->offsetAtPoint(character.topLeft() + QPoint(1, 1)), 6);

        QAccessibleInterface *paragraph = accessible->child(1);
        QCOMPARE(paragraph->childCount(), 1);
        QAccessibleInterface *link = paragraph->child(0);
        QCOMPARE(link->role(), QAccessible::Link);
        QCOMPARE(link->text(QAccessible::Name), QString("ссылкой"));
        QCOMPARE(link->text(QAccessible::Value), QString("https://e.example"));
        QCOMPARE(link->parent(), paragraph);
        QCOMPARE(paragraph->indexOfChild(link), 0);
        QVERIFY(link->actionInterface());
        // Pressing does what Tab does: it selects the link, which then counts as focused, and
        // opens nothing.
        link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(view->selection()->selectedText(), QString("ссылкой"));
        QVERIFY(link->state().focused);
        QCoreApplication::processEvents();
        QVERIFY(recorder.urls.isEmpty());
    }

    // A long report lays out its elements as they come into view, all of them in order in the
    // end.
    void longReportLaysOutAsItScrolls() {
        QStringList paragraphs;
        for (int i = 0; i < 300; ++i)
            paragraphs << "Абзац " + QString::number(i);
        const auto view = shown(paragraphs.join("\n\n"), 400, 300);
        QVERIFY(view);
        // The first screen must not have laid out everything, or the rest of the test would prove
        // nothing about scrolling.
        QVERIFY(view->laidOutEntries() < paragraphs.size());
        QVERIFY(scrolledToTheEnd(view));
        QStringList laidOut;
        // Starts at -1 so that a first entry at row 0 passes the same comparison as the others.
        int bottom = -1;
        for (qsizetype entry = 0; entry < view->laidOutEntries(); ++entry) {
            laidOut << paragraph(view, entry).text.toPlainText();
            QVERIFY(view->entryRect(entry).top() > bottom);
            bottom = view->entryRect(entry).bottom();
        }
        QCOMPARE(laidOut, paragraphs);
        // The bottom row is part of the last entry, so the height is one more, with no empty space
        // left below it.
        QCOMPARE(view->height(), bottom + 1);
    }

    // Narrowing the report lays it out again and keeps the element the reader was at in view.
    void narrowingKeepsThePlace() {
        QStringList paragraphs;
        // Twenty words wrap onto several lines, so a narrower view makes each paragraph taller.
        for (int i = 0; i < 400; ++i)
            paragraphs << "Абзац " + QString::number(i) + ": " + QString("слово ").repeated(20);
        const auto view = shown(paragraphs.join("\n\n"), 700, 400);
        QVERIFY(view);
        QScrollBar *bar = view.area->verticalScrollBar();
        // Scrolls in steps of 200 until more than 120 entries are laid out. Entry 100 then has
        // enough laid out below it to be scrolled to the very top.
        QVERIFY(QTest::qWaitFor([&] {
            bar->setValue(bar->value() + 200);
            return view->laidOutEntries() > 120;
        }));
        CRM_TRY_VERIFY(drawn(view.get()));
        const qsizetype entry = 100;
        bar->setValue(view->entryRect(entry).top());
        // Confirms the starting point, entry 100 at the top edge. Without it the last check could
        // pass or fail for the wrong reason.
        QCOMPARE(view->visibleRegion().boundingRect().top(), view->entryRect(entry).top());
        const int oldHeight = view->entryRect(entry).height();

        view.area->resize(450, 400);
        CRM_TRY_VERIFY(drawn(view.get()));
        // Shows that the texts really were wrapped again. The entries above have grown as well, so
        // the scroll bar must have moved for entry 100 to stay at the top.
        QVERIFY(view->entryRect(entry).height() > oldHeight);
        CRM_TRY_COMPARE(view->visibleRegion().boundingRect().top(), view->entryRect(entry).top());
    }

    // Selecting with the mouse and copying gives the text only: no markup reaches the clipboard,
    // and a selection may run over several elements, tables included.
    void selectAndCopy() {
        const auto view = shown("**жирный** <i>тег</i> [ссылка](https://e.example)\n\n"
                                "- второй\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nпоследний");
        QVERIFY(view);
        view.area->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.area.get()));
        view->setFocus();
        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
        // The mime data is read instead of just the text, because only it tells whether a second,
        // formatted version was copied along.
        const QMimeData *data = QApplication::clipboard()->mimeData();
        QVERIFY(data);
        QVERIFY(!data->hasHtml());
        QCOMPARE(data->text(), QString("жирный <i>тег</i> ссылка\nвторой\na\tb\n1\t2\nпоследний"));

        // Two pixels left of a character's middle, so the caret falls before it and not after. The
        // same shift at character 3 of the second text selects "вто".
        const QPoint from = view->characterRect(0, 0).center() - QPoint(2, 0);
        const QPoint to = view->characterRect(1, 3).center() - QPoint(2, 0);
        QTest::mousePress(view.get(), Qt::LeftButton, {}, from);
        QTest::mouseMove(view.get(), to);
        // A second move, sent by hand, that reports the left button as held: this is what makes it
        // a drag.
        QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         {});
        QCoreApplication::sendEvent(view.get(), &move);
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, to);
        QCOMPARE(view->selection()->selectedText(), QString("жирный <i>тег</i> ссылка\nвто"));

        // From a table's cell on: tabs between cells, line breaks between rows.
        auto *table = view->tableView(2);
        QVERIFY(table);
        // The click goes to the viewport, while the character's place is given in the table
        // widget, so the point is mapped from one to the other.
        const QPoint cell = table->viewport()->mapFrom(
            table, table->characterRect(0, 0, 0).center() - QPoint(2, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell);
        // A click in a table gives the focus to the view, so keys and the Shift click below go on
        // with the same selection.
        QVERIFY(view->hasFocus());
        const QPoint end = view->characterRect(3, 4).center() - QPoint(2, 0);
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::ShiftModifier, end);
        QCOMPARE(view->selection()->selectedText(), QString("a\tb\n1\t2\nпосл"));
    }

    // A parse that comes back after the view was given another text, or after the view is gone,
    // is dropped.
    void staleParseIsDropped() {
        // A large text keeps its parse busy long enough for the next text to be set while it is
        // still running.
        QString large;
        for (int i = 0; i < 20000; ++i)
            large += "Абзац " + QString::number(i) + "\n\n";
        auto view = std::make_unique<ReportMarkdownView>(large);
        // Attached before the second text is set, so a change announced for either text is
        // counted.
        QSignalSpy changes(view.get(), &ReportMarkdownView::documentChanged);
        view->setMarkdown("Новый текст");
        QVERIFY(changes.wait(20000));
        // Waits until the background work is over and then delivers what it has posted. A late
        // result of the first text has thus had its chance to arrive before the changes are
        // counted.
        BackgroundTasks::pool()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(changes.size(), 1);
        QCOMPARE(view->document()->entries.size(), 1);
        QCOMPARE(view->document()->entries[0].paragraph.text.toPlainText(), QString("Новый текст"));
        QCOMPARE(view->markdown(), QString("Новый текст"));

        auto *gone = new ReportMarkdownView(large);
        // Deleted straight away, with its parse possibly still running. The lines that follow let
        // that parse finish and deliver; a result that reached for the deleted view would crash
        // here.
        delete gone;
        BackgroundTasks::pool()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Large reports are freed in the background.
        view.reset();
        // The freeing is waited for, so no background work runs on into the end of the program.
        BackgroundTasks::pool()->waitForDone();
    }
};

// Makes the QApplication that widgets need and runs the private slots as tests. Classes with
// Q_OBJECT are defined in this source file, so the generated moc code is included after them.
QTEST_MAIN(ReportMarkdownViewTest)
#include "tst_reportmarkdownview.moc"
