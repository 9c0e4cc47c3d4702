/*
 * Checks how a markdown report is turned into widgets: headings, list items, plain blocks, tables,
 * links, step-by-step building and copying. Each test passes a markdown string to a helper that
 * puts a fresh view in a real, exposed window, then looks up children by type or object name and
 * compares their text, fonts, margins and sizes with fixed values. The object names and pixel
 * numbers are therefore part of what the widgets must keep. Data-driven tests take their rows from
 * the slot of the same name ending in _data.
 */
#include "TestEnvironment.h"
#include "analysis/ReportMarkdownStyle.h"
#include "analysis/ReportMarkdownTable.h"
#include "analysis/ReportMarkdownTextView.h"
#include "analysis/ReportMarkdownView.h"

#include <QtTest>

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QLayout>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>

namespace {

// Records every URL that something tries to open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // Has to stay a slot with this name and a single QUrl argument, because QDesktopServices finds
    // it by the string "open" at run time.
    void open(const QUrl &url) { urls << url; }
};

// A view of `markdown` shown the way the report shows it: in a vertical scroll area `width` wide.
struct Shown {
    // Owns the whole widget tree, the view included, so pointers taken from the view are valid
    // only while this object lives.
    std::unique_ptr<QScrollArea> area;
    ReportMarkdownView *view = nullptr;

    ReportMarkdownView *get() const { return view; }
    ReportMarkdownView *operator->() const { return view; }
    explicit operator bool() const { return view; }
};

// Builds the scroll area, shows it and settles its layout before handing it over. The result
// converts to false when the window was never exposed, so callers check it before using the view.
Shown shown(const QString &markdown, int width = 700) {
    Shown result;
    result.area = std::make_unique<QScrollArea>();
    // Lets the view follow the viewport width, so text wraps to the window.
    result.area->setWidgetResizable(true);
    result.area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is present from the start keeps the viewport width the same whether or not the
    // report overflows, so measured sizes don't depend on length.
    result.area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *view = new ReportMarkdownView(markdown);
    result.area->setWidget(view);
    result.area->resize(width, 900);
    result.area->show();
    // Returning here destroys the area and the view in it, and the caller gets a null view.
    if (!QTest::qWaitForWindowExposed(result.area.get()))
        return {};
    // Deliver pending layout requests, force the layout, then deliver whatever that posted in
    // turn. Sizes read before this could still be from an earlier pass.
    QCoreApplication::sendPostedEvents();
    view->layout()->activate();
    QCoreApplication::sendPostedEvents();
    result.view = view;
    return result;
}

// Searches at every depth, so it also finds texts inside headings, list items and table cells.
// Tests that compare lists rely on the order returned here.
QList<ReportMarkdownTextView *> texts(QWidget *widget) {
    return widget->findChildren<ReportMarkdownTextView *>();
}

// The extra space between the lines of every paragraph of `text`; -1 when they differ.
qreal lineSpacing(const ReportMarkdownTextView *text) {
    qreal spacing = -1;
    for (auto block = text->document()->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        // Only a fixed extra distance counts. A block with any other line height mode reads as 0.
        const qreal extra = format.lineHeightType() == QTextBlockFormat::LineDistanceHeight
                                ? format.lineHeight()
                                : 0;
        // The first block has nothing to be compared with, hence the check for a spacing of 0 or
        // more. Blocks of 4 and 4 give 4; blocks of 4 and 0 give -1.
        if (spacing >= 0 && extra != spacing)
            return -1;
        spacing = extra;
    }
    return spacing;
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
        // Only pixel size and weight are compared later, so the family taken from the application
        // font doesn't matter.
        QFont title = QApplication::font();
        title.setPixelSize(29);
        title.setWeight(QFont::DemiBold);
        QTest::newRow("level 1") << "# Итоги" << title << 0;
        QTest::newRow("level 2") << "## Итоги" << ReportMarkdownStyle::title2Font() << 12;
        QTest::newRow("level 4") << "#### Итоги" << ReportMarkdownStyle::headlineFont() << 12;
        QTest::newRow("level 6") << "###### Итоги" << ReportMarkdownStyle::headlineFont() << 12;
        // A heading wins over the list around it: the test also requires that no list item widget
        // exists for this row.
        QTest::newRow("inside a list item")
            << "- ## Итоги" << ReportMarkdownStyle::title2Font() << 12;
    }
    void headings() {
        QFETCH(QString, markdown);
        QFETCH(QFont, font);
        QFETCH(int, spaceAbove);
        const auto view = shown(markdown);
        QVERIFY(view);
        const auto *heading = view->findChild<QWidget *>("heading");
        QVERIFY(heading);
        QVERIFY(!view->findChild<QWidget *>("listItem"));
        const QMargins margins = heading->layout()->contentsMargins();
        QCOMPARE(margins.top(), spaceAbove);
        QCOMPARE(margins.bottom(), 4);
        const auto all = texts(view.get());
        QCOMPARE(all.size(), 1);
        QCOMPARE(all[0]->toPlainText(), QString("Итоги"));
        QVERIFY(all[0]->isHeading());
        // Screen readers must get the heading role and its text as the name, not just a larger
        // font.
        const auto *accessible = QAccessible::queryAccessibleInterface(all[0]);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Heading);
        QCOMPARE(accessible->text(QAccessible::Name), QString("Итоги"));
        QCOMPARE(all[0]->font().pixelSize(), font.pixelSize());
        QCOMPARE(all[0]->font().weight(), font.weight());
    }

    void listItems_data() {
        QTest::addColumn<QString>("markdown");
        // The indent grows by 20 per nesting level, whatever the kind of list, and stops at 80:
        // the sixth level would be 100 but stays at 80.
        QTest::addColumn<QStringList>("items"); // marker@indent text
        QTest::newRow("bullet with a nested bullet")
            << "- внешний\n  - внутренний" << QStringList{"•@0 внешний", "◦@20 внутренний"};
        QTest::newRow("ordered from 1") << "1. раз\n2. два" << QStringList{"1.@0 раз", "2.@0 два"};
        QTest::newRow("ordered from 9")
            << "9. девять\n10. десять" << QStringList{"9.@0 девять", "10.@0 десять"};
        // A later paragraph of an item becomes an item widget of its own with the same marker and
        // indent, so one markdown item gives two entries here.
        QTest::newRow("two paragraphs of one item")
            << "3. начало\n\n   конец" << QStringList{"3.@0 начало", "3.@0 конец"};
        QTest::newRow("ordered inside bullets")
            << "- пункт\n\n  1. вложенный" << QStringList{"•@0 пункт", "1.@20 вложенный"};
        QTest::newRow("quote inside an item") << "- > цитата" << QStringList{"•@0 цитата"};
        QTest::newRow("six deep") << "- 1\n  - 2\n    - 3\n      - 4\n        - 5\n          - 6"
                                  << QStringList{"•@0 1",  "◦@20 2", "◦@40 3",
                                                 "◦@60 4", "◦@80 5", "◦@80 6"};
    }
    void listItems() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, items);
        const auto view = shown(markdown);
        QVERIFY(view);
        QStringList drawn;
        for (const auto *item : view->findChildren<QWidget *>("listItem")) {
            const auto *marker = item->findChild<QLabel *>("marker");
            const auto *text = item->findChild<ReportMarkdownTextView *>();
            // QVERIFY leaves the test on failure, which keeps the lines below from using a null
            // pointer.
            QVERIFY(marker && text);
            QCOMPARE(marker->palette().color(QPalette::WindowText),
                     ReportMarkdownStyle::secondaryColor(view.get()));
            QCOMPARE(marker->font().pixelSize(), 15);
            QCOMPARE(text->font().pixelSize(), 15);
            QCOMPARE(lineSpacing(text), 4.0);
            QCOMPARE(item->layout()->spacing(), 9);
            // Joins marker, left margin and text into one string, so a nested bullet at margin 20
            // reads "◦@20 внутренний". Comparing the lists then checks count and order too.
            drawn << marker->text() + "@" +
                         QString::number(item->layout()->contentsMargins().left()) + " " +
                         text->toPlainText();
        }
        QCOMPARE(drawn, items);
    }

    void plainBlocks_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("paragraph") << "Просто текст." << QStringList{"Просто текст."};
        QTest::newRow("block quote") << "> цитата" << QStringList{"цитата"};
        QTest::newRow("fenced code") << "```\nкод();\nещё();\n```" << QStringList{"код();\nещё();"};
        // Tags are not interpreted, either as a block or inside a line: their characters appear as
        // typed.
        QTest::newRow("HTML shown as text")
            << "<img src=x onerror=alert(1)>\n\nа <b>б</b>"
            << QStringList{"<img src=x onerror=alert(1)>", "а <b>б</b>"};
        QTest::newRow("empty report") << "" << QStringList{""};
        QTest::newRow("nothing but rules") << "---" << QStringList{"---"};
    }
    void plainBlocks() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, texts);
        const auto view = shown(markdown);
        QVERIFY(view);
        QVERIFY(!view->findChild<QWidget *>("heading"));
        QVERIFY(!view->findChild<QWidget *>("listItem"));
        QStringList drawn;
        // The leading :: is needed because QFETCH has declared a local variable named texts that
        // hides the function.
        for (auto *text : ::texts(view.get())) {
            // Plain blocks sit directly in the view, with no wrapper widget between.
            QCOMPARE(text->parentWidget(), view.get());
            QCOMPARE(text->font().pixelSize(), 15);
            QCOMPARE(lineSpacing(text), 4.0);
            QVERIFY(!text->isHeading());
            QCOMPARE(QAccessible::queryAccessibleInterface(text)->role(),
                     QAccessible::EditableText);
            QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
            // As tall as its text: nothing hidden, nothing to scroll.
            QCOMPARE(text->height(),
                     qCeil(text->document()->documentLayout()->documentSize().height()));
            for (auto block = text->document()->begin(); block.isValid(); block = block.next()) {
                for (auto it = block.begin(); !it.atEnd(); ++it)
                    QCOMPARE(it.fragment().charFormat().fontWeight(), int(QFont::Normal));
            }
            drawn << text->toPlainText();
        }
        QCOMPARE(drawn, texts);
    }

    void tables_data() {
        QTest::addColumn<QString>("markdown");
        // Expected cell widths in pixels, the same for header and body rows. The six-column set
        // adds up to 720 and the seven-column set to 1000, both beyond the 700 wide window, so
        // columns must not be squeezed to fit.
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
        // The third column has no text in the header or the body, so two cells per row remain.
        QTest::newRow("empty last column is dropped")
            << "| a | b |  |\n|---|---|---|\n| 1 | 2 |  |" << QList<int>{114, 220}
            << QStringList{"1", "2"};
        QTest::newRow("empty middle cell keeps its width")
            << "| a | b | c |\n|---|---|---|\n| 1 |  | 3 |" << QList<int>{114, 220, 112}
            << QStringList{"1", "", "3"};
    }
    void tables() {
        QFETCH(QString, markdown);
        QFETCH(QList<int>, widths);
        QFETCH(QStringList, firstBodyRow);
        const auto view = shown(markdown);
        QVERIFY(view);
        const auto *table = view->findChild<ReportMarkdownTable *>();
        QVERIFY(table);
        const auto headers = table->findChildren<QWidget *>("headerRow");
        const auto rows = table->findChildren<QWidget *>("row");
        QCOMPARE(headers.size(), 1);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(table->findChildren<QWidget *>("divider").size(), 1);

        const auto *header = headers[0];
        QVERIFY(header->autoFillBackground());
        QCOMPARE(header->palette().color(QPalette::Window),
                 ReportMarkdownStyle::controlBackgroundColor(view.get()));
        QVERIFY(!rows[0]->autoFillBackground());
        // The cast gives both entries the same type, which the braced list needs.
        for (const QWidget *row : {header, static_cast<const QWidget *>(rows[0])}) {
            QList<int> cellWidths;
            QStringList cellTexts;
            // Takes direct children only, so cells are counted for this row and nothing deeper.
            for (const auto *cell :
                 row->findChildren<QWidget *>("cell", Qt::FindDirectChildrenOnly)) {
                cellWidths << cell->width();
                auto *text = cell->findChild<ReportMarkdownTextView *>();
                QCOMPARE(text->font().pixelSize(), ReportMarkdownStyle::calloutFont().pixelSize());
                QCOMPARE(text->font().weight(), row == header ? QFont::DemiBold : QFont::Normal);
                QCOMPARE(text->isHeading(), row == header);
                QCOMPARE(QAccessible::queryAccessibleInterface(text)->role() ==
                             QAccessible::Heading,
                         row == header);
                // The 20 is the horizontal padding of both sides together: a 114 wide cell leaves
                // 94 for its text.
                QCOMPARE(text->width(), cell->width() - 20);
                QCOMPARE(lineSpacing(text), 3.0);
                cellTexts << text->toPlainText();
            }
            QCOMPARE(cellWidths, widths);
            if (row != header)
                QCOMPARE(cellTexts, firstBodyRow);
        }
    }

    // A table wider than the report scrolls sideways, and its scroll bar does not cover a row.
    void wideTableScrolls() {
        const auto view =
            shown("|a|b|c|d|e|f|g|\n|---|---|---|---|---|---|---|\n|1|2|3|4|5|6|7|", 400);
        QVERIFY(view);
        const auto *table = view->findChild<ReportMarkdownTable *>();
        QVERIFY(table);
        const auto *area = table->findChild<QScrollArea *>();
        QVERIFY(area->horizontalScrollBar()->maximum() > 0);
        // The area has to grow by the height of its bar; otherwise the bar would take that height
        // from the viewport and hide part of the rows.
        QCOMPARE(area->viewport()->height(), area->widget()->height());

        // A table that fits has no scroll range and reserves no height for a bar.
        const auto narrow = shown("| a |\n|---|\n| 1 |", 400);
        QVERIFY(narrow);
        const auto *fitting =
            narrow->findChild<ReportMarkdownTable *>()->findChild<QScrollArea *>();
        QCOMPARE(fitting->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(fitting->height(), fitting->widget()->height());
    }

    void linksOpenNothing() {
        UrlRecorder recorder;
        for (const char *scheme : {"https", "http", "file", "mailto"})
            QDesktopServices::setUrlHandler(scheme, &recorder, "open");
        // Declared after the recorder, so it runs first on leaving, even after a failed check, and
        // no handler is left pointing at a destroyed object.
        const auto unset = qScopeGuard([] {
            for (const char *scheme : {"https", "http", "file", "mailto"})
                QDesktopServices::unsetUrlHandler(scheme);
        });
        const auto view = shown("Срок **пятница**, см. [план](https://example.com/plan) и "
                                "<mailto:a@example.com>.");
        QVERIFY(view);
        const auto all = texts(view.get());
        QCOMPARE(all.size(), 1);
        auto *text = all[0];
        QCOMPARE(text->toPlainText(), QString("Срок пятница, см. план и mailto:a@example.com."));

        // A cursor reports the format of the character before it, so it is placed one past the
        // first letter of the word.
        const int linkAt = text->toPlainText().indexOf("план") + 1;
        QTextCursor cursor(text->document());
        cursor.setPosition(linkAt);
        QVERIFY(cursor.charFormat().isAnchor());
        QCOMPARE(cursor.charFormat().anchorHref(), QString("https://example.com/plan"));
        QVERIFY(cursor.charFormat().fontUnderline());
        cursor.setPosition(text->toPlainText().indexOf("пятница") + 1);
        QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Bold));

        for (const QString &word : {QString("план"), QString("a@example.com")}) {
            QTextCursor at(text->document());
            at.setPosition(text->toPlainText().indexOf(word) + 1);
            // cursorRect is in viewport coordinates, which is why the clicks go to the viewport.
            const QPoint point = text->cursorRect(at).center();
            QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, point);
            QTest::mouseDClick(text->viewport(), Qt::LeftButton, {}, point);
        }
        // Gives an opening that was queued, not made at once, the chance to reach the recorder.
        QCoreApplication::processEvents();
        QVERIFY(recorder.urls.isEmpty());
    }

    // A long report builds its elements as they come into view, all of them in order in the end.
    void longReportBuildsAsItScrolls() {
        QStringList paragraphs;
        // More than three full steps plus a partial one, so a single step can't build everything
        // and the last step is not a full one.
        for (int i = 0; i < 3 * ReportMarkdownView::elementsPerStep + 5; ++i)
            paragraphs << "Абзац " + QString::number(i);
        const auto view = shown(paragraphs.join("\n\n"), 400);
        QVERIFY(view);
        const auto built = [&] {
            QStringList drawn;
            for (const auto *text : texts(view.get()))
                drawn << text->toPlainText();
            return drawn;
        };
        QVERIFY(built().size() < paragraphs.size());

        auto *bar = view.area->verticalScrollBar();
        // The limit ends the loop if building stalls; the comparison after it then fails instead
        // of the test hanging.
        for (int step = 0; step < 20 && built().size() < paragraphs.size(); ++step) {
            // The maximum is read anew on each pass, because the report gets taller as elements
            // are added.
            bar->setValue(bar->maximum());
            view.area->repaint();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        QCOMPARE(built(), paragraphs);
    }

    // A copy carries the text only: no markup from the report reaches the clipboard.
    void copyIsPlainText() {
        const auto view = shown("**жирный** <i>тег</i> [ссылка](https://e.example)");
        QVERIFY(view);
        auto *text = texts(view.get()).first();
        text->selectAll();
        text->copy();
        const QMimeData *data = QApplication::clipboard()->mimeData();
        QVERIFY(data);
        QVERIFY(!data->hasHtml());
        // The bold marks and the link address are gone, while the tag stays, since it was shown as
        // ordinary text.
        QCOMPARE(data->text(), QString("жирный <i>тег</i> ссылка"));
    }
};

// Creates the QApplication before any test runs, which the widgets and fonts need. The moc include
// must follow because classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(ReportMarkdownViewTest)
#include "tst_reportmarkdownview.moc"
