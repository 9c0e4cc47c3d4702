#include "PatientWaits.h"
#include "TestEnvironment.h"

#include "WindowFixture.h"

#include "ui/app/ProgramStyle.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStyleOption>
#include <QTest>
#include <QToolButton>
#include <QTransform>

#include <dlfcn.h>

namespace {

// Whether any image-format plugin of Qt is loaded in this process.
bool imagePluginLoaded() {
    for (const char *name : {"libqgif.so", "libqico.so", "libqjpeg.so"}) {
        const QString path =
            QStringLiteral("%1/imageformats/%2")
                .arg(QLibraryInfo::path(QLibraryInfo::PluginsPath), QString::fromLatin1(name));
        if (void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_LAZY | RTLD_NOLOAD)) {
            dlclose(handle);
            return true;
        }
    }
    return false;
}

// The share of pixels that are not transparent.
double coverage(const QImage &image) {
    qsizetype drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            drawn += qAlpha(image.pixel(x, y)) > 0;
    return double(drawn) / (image.width() * image.height());
}

// The share of pixels whose coverage differs clearly between two images of one size.
double difference(const QImage &a, const QImage &b) {
    qsizetype differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += qAbs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 96;
    return double(differing) / (a.width() * a.height());
}

} // namespace

class TestProgramStyle : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        QApplication::setStyle(new ProgramStyle);
    }

    // The menu bar is built without opening an image-format plugin, and its overflow button,
    // shown once the bar is too narrow for its menus, has an icon that can be seen.
    void overflowButton() {
        QVERIFY(!imagePluginLoaded());
        QMainWindow window;
        for (const QString &title : {QStringLiteral("Corvane CRM"), QStringLiteral("Файл"),
                                     QStringLiteral("Правка"), QStringLiteral("Справка")})
            window.menuBar()->addMenu(title);
        window.resize(90, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!imagePluginLoaded());

        QToolButton *extension = window.menuBar()->findChild<QToolButton *>();
        QVERIFY(extension);
        CRM_TRY_VERIFY(extension->isVisible());
        const QImage image = extension->icon().pixmap(16, 16).toImage();
        QVERIFY(coverage(image) > 0.05);
        QVERIFY(coverage(image) < 0.6);
        QVERIFY(!imagePluginLoaded());
    }

    void verticalAndRightToLeft() {
        const auto draw = [](QStyle::StandardPixmap kind, Qt::LayoutDirection direction) {
            QStyleOption option;
            option.direction = direction;
            option.palette = QApplication::palette();
            return QApplication::style()->standardIcon(kind, &option).pixmap(24, 24).toImage();
        };
        const QImage right = draw(QStyle::SP_ToolBarHorizontalExtensionButton, Qt::LeftToRight);
        const QImage left = draw(QStyle::SP_ToolBarHorizontalExtensionButton, Qt::RightToLeft);
        const QImage down = draw(QStyle::SP_ToolBarVerticalExtensionButton, Qt::LeftToRight);
        // Each points its own way: the same shape turned, never the same image.
        QVERIFY(difference(left, right.mirrored(true, false)) < 0.03);
        QVERIFY(difference(left, right) > 0.1);
        QVERIFY(difference(down, right.transformed(QTransform().rotate(90))) < 0.03);
        QVERIFY(difference(down, right) > 0.1);
    }

    // A disabled button's text reads at 3:1 or better as the style paints it, so that a person
    // sees what is there, and it stays clearly dimmer than the enabled text, so that they see
    // it is off: a push button, a flat one and a tool button, on the window and on a page.
    void disabledButtonsRead_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("background"); // the role of the host behind the button
        for (const char *kind : {"push", "flat", "tool"})
            for (const auto &[role, name] :
                 {std::pair{QPalette::Window, "window"}, std::pair{QPalette::Base, "page"}})
                QTest::addRow("%s on the %s", kind, name) << QString::fromLatin1(kind) << int(role);
    }
    void disabledButtonsRead() {
        QFETCH(QString, kind);
        QFETCH(int, background);
        QWidget host;
        host.setAutoFillBackground(true);
        host.setBackgroundRole(QPalette::ColorRole(background));
        auto *layout = new QHBoxLayout(&host);
        QAbstractButton *button = nullptr;
        if (kind == u"tool") {
            auto *tool = new QToolButton(&host);
            tool->setAutoRaise(true);
            tool->setToolButtonStyle(Qt::ToolButtonTextOnly);
            button = tool;
        } else {
            auto *push = new QPushButton(&host);
            push->setFlat(kind == u"flat");
            button = push;
        }
        button->setText(QStringLiteral("Открыть библиотеку…"));
        layout->addWidget(button);
        QVERIFY(WindowFixture::showAt(host, QSize(300, 60)));
        // Grabbed with what lies behind the button: the button's text is the host's only one.
        const double enabled = WindowFixture::textContrast(host);
        button->setEnabled(false);
        const double disabled = WindowFixture::textContrast(host);
        QVERIFY2(disabled >= 3.0, qPrintable(QString::number(disabled)));
        QVERIFY2(disabled < enabled / 2,
                 qPrintable(QStringLiteral("%1 / %2").arg(disabled).arg(enabled)));
    }

    // Every other icon is the desktop style's own.
    void otherIconsAreTheBaseStyles() {
        auto *style = static_cast<ProgramStyle *>(QApplication::style());
        QCOMPARE(style->standardIcon(QStyle::SP_ArrowBack).pixmap(16, 16).toImage(),
                 style->baseStyle()->standardIcon(QStyle::SP_ArrowBack).pixmap(16, 16).toImage());
    }
};

QTEST_MAIN(TestProgramStyle)
#include "tst_programstyle.moc"
