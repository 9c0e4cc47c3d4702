#include "PatientWaits.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"

#include "signin/CRMLogin.h"
#include "ui/app/CorvaneCRMApp.h"
#include "ui/app/WindowPlacement.h"
#include "ui/library/LibraryView.h"
#include "ui/signin/CRMAccountControl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace ControllerFixture;

namespace {

// The screens of this test, side by side, as a desktop reports them: one that holds the main
// window at its default size, and smaller ones down to one below the window's minimum. The
// offscreen platform frames windows with 2 pixels on each edge.
struct Screen {
    const char *name;
    int width;
    int height;
};
const Screen screens[] = {
    {"large", 1920, 1080}, {"default", 1120, 700}, {"laptop", 1024, 600},
    {"small", 900, 550},   {"tiny", 800, 500},
};

QScreen *screenNamed(const QString &name) {
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

} // namespace

// The main window on screens of several sizes: it opens as large as the default where there
// is room and smaller where there is not, centred, its frame on the screen; its content never
// gets smaller than 880 x 520, and at that size every control can be reached.
class TestWindowPlacement : public QObject, private WindowFixture::AppWindow {
    Q_OBJECT

private:
    std::unique_ptr<TempFolder> m_folder;

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        QCOMPARE(QGuiApplication::screens().size(), qsizetype(std::size(screens)));
    }

    void init() {
        m_folder = std::make_unique<TempFolder>();
        const QString root = m_folder->filePath(QStringLiteral("Библиотека"));
        LibraryCatalog catalog;
        catalog.groups = {{QUuid::createUuid(), QStringLiteral("Клиенты")}};
        QVERIFY(writeLibrary(
            root, catalog,
            {meeting(QStringLiteral("Встреча"), QDateTime::currentDateTime(), std::nullopt)}));
        startApp(root);
    }

    void cleanup() {
        stopApp();
        m_folder.reset();
    }

    void opensOnScreen_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QSize>("size"); // of the window without its frame; none: the minimum
        QTest::newRow("room for the default") << QStringLiteral("large") << QSize(1120, 700);
        QTest::newRow("as large as the default") << QStringLiteral("default") << QSize(1116, 696);
        QTest::newRow("laptop") << QStringLiteral("laptop") << QSize(1020, 596);
        QTest::newRow("small laptop") << QStringLiteral("small") << QSize(896, 546);
        QTest::newRow("below the minimum") << QStringLiteral("tiny") << QSize();
    }

    void opensOnScreen() {
        QFETCH(QString, screen);
        QFETCH(QSize, size);
        QScreen *target = screenNamed(screen);
        QVERIFY(target);
        QMainWindow *window = m_app->mainWindow();
        window->setScreen(target);
        showWindow();
        QCOMPARE(window->screen(), target);
        const QRect available = target->availableGeometry();
        const QRect frame = window->frameGeometry();
        QVERIFY(window->centralWidget()->width() >= 880);
        QVERIFY(window->centralWidget()->height() >= 520);
        if (size.isValid()) {
            QCOMPARE(window->size(), size);
            QVERIFY2(available.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                               .arg(frame.x())
                                                               .arg(frame.y())
                                                               .arg(frame.width())
                                                               .arg(frame.height())));
            const QPoint offset = frame.center() - available.center();
            QVERIFY(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1);
        } else {
            // Too large for the screen: the title bar and the menus stay on it.
            QCOMPARE(window->centralWidget()->size(), QSize(880, 520));
            QVERIFY(available.contains(frame.topLeft()));
            QVERIFY(frame.top() == available.top());
            QMenuBar *bar = window->menuBar();
            for (QAction *menu : bar->actions())
                QVERIFY(
                    available.contains(QRect(bar->mapToGlobal(bar->actionGeometry(menu).topLeft()),
                                             bar->actionGeometry(menu).size())));
        }
    }

    // The fullest window at its smallest: an administrator's sidebar, under a recording bar.
    // Every control lies wholly inside the window and inside each widget that holds it.
    void everyControlReachableAtTheMinimum() {
        QScreen *target = screenNamed(QStringLiteral("large"));
        m_app->mainWindow()->setScreen(target);
        showWindow();
        m_app->login()->signIn();
        m_provider->signIns.back()->succeed(makeSession(
            m_clock->now(), 3600, 60, QStringLiteral("a"),
            {QStringLiteral("corvane_crm_employee"), QStringLiteral("corvane_crm_admin")}));
        deliver();
        QVERIFY(m_app->libraryView());
        QVERIFY(m_model->waitForOpening());
        m_model->setRecording(ActiveRecording{
            meeting(QStringLiteral("Созвон"), QDateTime::currentDateTime(), std::nullopt), nullptr,
            1, nullptr});
        QMainWindow *window = m_app->mainWindow();
        window->resize(1, 1);
        CRM_TRY_COMPARE(window->centralWidget()->size(), QSize(880, 520));
        QTest::qWait(50);

        auto *account = window->findChild<CRMAccountControl *>();
        QVERIFY(account);
        QList<QWidget *> controls{account};
        for (QAbstractButton *button : window->centralWidget()->findChildren<QAbstractButton *>())
            controls << button;
        int checked = 0;
        for (QWidget *control : controls) {
            if (!control->isVisibleTo(window))
                continue;
            ++checked;
            const QString name = control->metaObject()->className() + QStringLiteral(" ") +
                                 control->property("text").toString();
            for (QWidget *holder = control->parentWidget(); holder;
                 holder = holder->parentWidget()) {
                const QRect rect(control->mapTo(holder, QPoint()), control->size());
                QVERIFY2(holder->rect().contains(rect),
                         qPrintable(name + QStringLiteral(" is cut off by ") +
                                    holder->metaObject()->className()));
                if (holder == window)
                    break;
            }
        }
        QVERIFY(checked > 10);
        m_model->setRecording(std::nullopt);
    }
};

int main(int argc, char *argv[]) {
    // The platform is told of the screens before the application starts.
    QTemporaryDir folder;
    QString list;
    int x = 0;
    for (const Screen &screen : screens) {
        list += QStringLiteral("%1{\"name\": \"%2\", \"x\": %3, \"y\": 0, \"width\": %4, "
                               "\"height\": %5, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, "
                               "\"dpr\": 1}")
                    .arg(list.isEmpty() ? QString() : QStringLiteral(", "),
                         QString::fromLatin1(screen.name))
                    .arg(x)
                    .arg(screen.width)
                    .arg(screen.height);
        x += screen.width;
    }
    const QString config = folder.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QStringLiteral("{\"screens\": [%1]}").arg(list).toUtf8()) < 0)
        return 1;
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    QApplication app(argc, argv);
    TestWindowPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowplacement.moc"
