#include "LibraryStates.h"
#include "OffscreenScreens.h"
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
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace ControllerFixture;

using OffscreenScreens::describe;
using OffscreenScreens::screenNamed;
using OffscreenScreens::shownPart;

namespace {

// The screens of this test, side by side, as a desktop reports them: one that holds the main
// window at its default size, and smaller ones down to the smallest the window serves (800 x 480;
// 911 x 512 is a 1366 x 768 laptop at 150 %). The offscreen platform frames windows with 2
// pixels on each edge.
const OffscreenScreens::Screen screens[] = {
    {"large", 1920, 1080}, {"default", 1120, 700}, {"laptop", 1024, 600},  {"scaled", 911, 512},
    {"small", 900, 550},   {"minimum", 880, 520},  {"smallest", 800, 480},
};

// The content's least size: 880 x 520 where the screen holds it with the frame and menu bar.
const QSize leastContent(880, 520);

QString nameOf(const QWidget *control) {
    return control->metaObject()->className() + QStringLiteral(" ") +
           control->property("text").toString() + QStringLiteral(" ") + control->objectName();
}

// Whether `control` can be seen whole, or, for a control larger than the room around it (a
// list), as much of it as the room holds.
bool wholeInView(const QWidget *control) {
    const QRect shown = shownPart(control);
    return shown.size() == control->size() || (shown.width() >= std::min(control->width(), 100) &&
                                               shown.height() >= std::min(control->height(), 100));
}

} // namespace

// The main window on screens of several sizes: it opens as large as the default where there
// is room and smaller where there is not, centred, its frame on the screen. Its content never
// gets smaller than 880 x 520 where the screen holds that with the frame and the menu bar, and
// as small as fits on a smaller one; at that size every control can be reached, and used from
// the keyboard.
class TestWindowPlacement : public QObject, private WindowFixture::AppWindow {
    Q_OBJECT

private:
    std::unique_ptr<TempFolder> m_folder;

    // The content's least size on `screen`: 880 x 520, or what the screen holds.
    QSize leastOn(const QScreen *screen) const {
        QMainWindow *window = m_app->mainWindow();
        const QRect frame = window->frameGeometry();
        const QRect client = window->geometry();
        const QSize room = screen->availableGeometry().size() - (frame.size() - client.size()) -
                           QSize(0, window->menuBar()->height());
        return leastContent.boundedTo(room);
    }

    void screens_data() {
        QTest::addColumn<QString>("screen");
        QTest::newRow("1120 x 700") << QStringLiteral("default");
        QTest::newRow("1366 x 768 at 150 %") << QStringLiteral("scaled");
        QTest::newRow("880 x 520") << QStringLiteral("minimum");
        QTest::newRow("800 x 480") << QStringLiteral("smallest");
    }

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
        QList<Meeting> meetings;
        for (int index = 0; index < 30; ++index)
            meetings << meeting(QStringLiteral("Встреча %1").arg(index + 1),
                                QDateTime::currentDateTime().addDays(-index),
                                index % 2 ? std::optional(catalog.groups.first().id)
                                          : std::nullopt);
        QVERIFY(writeLibrary(root, catalog, meetings));
        startApp(root);
    }

    void cleanup() {
        stopApp();
        m_folder.reset();
    }

    void opensOnScreen_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QSize>("size"); // of the window without its frame
        QTest::newRow("room for the default") << QStringLiteral("large") << QSize(1120, 700);
        QTest::newRow("as large as the default") << QStringLiteral("default") << QSize(1116, 696);
        QTest::newRow("laptop") << QStringLiteral("laptop") << QSize(1020, 596);
        QTest::newRow("laptop at 150 %") << QStringLiteral("scaled") << QSize(907, 508);
        QTest::newRow("small laptop") << QStringLiteral("small") << QSize(896, 546);
        QTest::newRow("as large as the minimum") << QStringLiteral("minimum") << QSize(876, 516);
        QTest::newRow("below the minimum") << QStringLiteral("smallest") << QSize(796, 476);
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
        QCOMPARE(window->size(), size);
        QVERIFY2(available.contains(frame), qPrintable(describe(frame)));
        const QPoint offset = frame.center() - available.center();
        QVERIFY(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1);
        // The least size: 880 x 520 wherever the screen holds it, what it holds elsewhere.
        const QSize least = leastOn(target);
        QCOMPARE(window->centralWidget()->minimumSize(), least);
        QVERIFY(window->centralWidget()->width() >= least.width());
        QVERIFY(window->centralWidget()->height() >= least.height());
        QCOMPARE(least == leastContent, available.width() >= 884 && available.height() >= 550);
    }

    // The fullest window at its smallest: an administrator's sidebar, under a recording bar,
    // over a library of many meetings. It is wholly on the screen; every control lies inside
    // the window, and inside each widget that holds it but a scrolled area; every control that
    // takes the keyboard's focus is reached with Tab and is in view once reached, the account
    // control included, which then opens from the keyboard.
    void everyControlReachableAtTheMinimum_data() { screens_data(); }

    void everyControlReachableAtTheMinimum() {
        QFETCH(QString, screen);
        QScreen *target = screenNamed(screen);
        QVERIFY(target);
        QMainWindow *window = m_app->mainWindow();
        window->setScreen(target);
        showWindow();
        signInAsAdministrator();
        if (QTest::currentTestFailed())
            return;
        if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
            QSKIP("No sound server for the tests (PULSE_SERVER is unset).");
        QVERIFY2(ControllerFixture::startRecording(*m_model, QStringLiteral("Созвон"),
                                                   m_model->catalog().groups.first().id),
                 qPrintable(m_model->error().value_or(QString())));
        // The record setup sheet took the keyboard while it was open; it is the window's again.
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        const QSize least = leastOn(target);
        window->resize(1, 1);
        CRM_TRY_COMPARE(window->centralWidget()->size(), least);
        QTest::qWait(50);
        const QRect available = target->availableGeometry();
        QVERIFY2(available.contains(window->frameGeometry()),
                 qPrintable(describe(window->frameGeometry())));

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
            for (QWidget *holder = control->parentWidget(); holder;
                 holder = holder->parentWidget()) {
                if (holder->parentWidget() &&
                    qobject_cast<QAbstractScrollArea *>(holder->parentWidget()) &&
                    holder ==
                        static_cast<QAbstractScrollArea *>(holder->parentWidget())->viewport())
                    continue; // scrolled into view when it takes the focus, below
                const QRect rect(control->mapTo(holder, QPoint()), control->size());
                QVERIFY2(holder->rect().contains(rect),
                         qPrintable(nameOf(control) + QStringLiteral(" is cut off by ") +
                                    holder->metaObject()->className()));
                if (holder == window)
                    break;
            }
        }
        QVERIFY(checked > 10);

        // Around the focus chain with Tab, from the meeting list on.
        QList<QWidget *> focusable;
        for (QWidget *control : window->centralWidget()->findChildren<QWidget *>())
            if (control->isVisibleTo(window) && control->isEnabled() &&
                (control->focusPolicy() & Qt::TabFocus) && !control->focusProxy())
                focusable << control;
        QVERIFY(focusable.size() > 5);
        QSet<QWidget *> reached;
        QWidget *first =
            m_app->libraryView()->findChild<QAbstractItemView *>(QStringLiteral("entries"));
        if (!first)
            first = focusable.first();
        first->setFocus(Qt::TabFocusReason);
        CRM_TRY_VERIFY(QApplication::focusWidget());
        for (int press = 0; press < 4 * focusable.size(); ++press) {
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus);
            if (reached.contains(focus) && reached.size() >= focusable.size())
                break;
            reached << focus;
            QVERIFY2(wholeInView(focus), qPrintable(nameOf(focus) + QStringLiteral(" is out "
                                                                                   "of view")));
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        for (QWidget *control : focusable)
            QVERIFY2(reached.contains(control),
                     qPrintable(nameOf(control) + QStringLiteral(" is never reached")));

        // The account control, last in the sidebar, opens from the keyboard.
        auto *accountButton = account->findChild<QPushButton *>();
        QVERIFY(accountButton && reached.contains(accountButton));
        accountButton->setFocus(Qt::TabFocusReason);
        QVERIFY(wholeInView(accountButton));
        QTest::keyClick(accountButton, Qt::Key_Space);
        CRM_TRY_VERIFY(account->showAccount());
        account->setShowAccount(false);
        m_model->stopRecording(false);
    }
};

int main(int argc, char *argv[]) {
    // The platform is told of the screens before the application starts.
    QTemporaryDir folder;
    if (!OffscreenScreens::use(screens, folder))
        return 1;
    QApplication app(argc, argv);
    TestWindowPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowplacement.moc"
