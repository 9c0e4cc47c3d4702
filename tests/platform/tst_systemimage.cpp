#include "TestEnvironment.h"
#include "platform/SystemImage.h"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QtTest>

namespace {

// The colours of the pixels that the icon covers at least to `coverage` (of 255).
QSet<QRgb> inkOf(const QPixmap &pixmap, int coverage = 255) {
    QSet<QRgb> colours;
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) >= coverage)
                colours << (image.pixel(x, y) & 0xffffff);
    return colours;
}

} // namespace

// The program's icons come with it: every symbol it names is drawn at the sizes the views ask
// for, with no icon theme of the desktop at all, in the palette's text colour.
class TestSystemImage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        // A machine without any desktop or icon theme.
        QIcon::setThemeSearchPaths({});
        QIcon::setFallbackSearchPaths({});
        QIcon::setThemeName(QString());
    }

    void everySymbolIsDrawn_data() {
        QTest::addColumn<QString>("symbol");
        const QStringList symbols = SystemImage::symbols();
        QVERIFY(symbols.size() >= 30);
        for (const QString &symbol : symbols)
            QTest::newRow(qPrintable(symbol)) << symbol;
    }
    void everySymbolIsDrawn() {
        QFETCH(QString, symbol);
        const QIcon icon = SystemImage::icon(symbol);
        QVERIFY(!icon.isNull());
        for (const int size : {12, 16, 22, 40, 96}) {
            const QPixmap pixmap = icon.pixmap(size, size);
            QVERIFY(!pixmap.isNull());
            QVERIFY(pixmap.width() <= size && pixmap.width() >= qMin(size, 64));
            // Thin strokes scaled down cover no pixel whole.
            QVERIFY2(!inkOf(pixmap, 96).isEmpty(), "nothing drawn");
        }
    }

    void drawnInTheTextColour() {
        const QPalette original = QApplication::palette();
        for (const QColor colour : {QColor(Qt::darkRed), QColor(Qt::white)}) {
            QPalette palette = original;
            palette.setColor(QPalette::WindowText, colour);
            QApplication::setPalette(palette);
            QCOMPARE(inkOf(SystemImage::icon(QStringLiteral("folder")).pixmap(32, 32)),
                     QSet<QRgb>{colour.rgb() & 0xffffff});
        }
        QApplication::setPalette(original);
    }

    void unknownSymbolHasNoIcon() {
        QVERIFY(SystemImage::icon(QStringLiteral("no.such.symbol")).isNull());
        QVERIFY(SystemImage::icon(QString()).isNull());
    }
};

QTEST_MAIN(TestSystemImage)
#include "tst_systemimage.moc"
