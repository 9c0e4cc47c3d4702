#pragma once

// Opens the program's windows for the ui tests, as a person meets them: a library written to a
// private folder and shown by a controller, a sign-in that the test answers, the library window
// or the whole application's main window at a given size. Header-only: it serves the tests that
// link crm_ui.

#include "ControllerFixture.h"
#include "FakeClock.h"
#include "FakeLoginOperations.h"
#include "PatientWaits.h"

#include "platform/BackgroundTasks.h"
#include "signin/CRMLogin.h"
#include "ui/app/CorvaneCRMApp.h"
#include "ui/widgets/Accent.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPalette>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QWidget>

namespace WindowFixture {

// Shows `window` at `size` and waits until it is on screen.
[[nodiscard]] inline bool showAt(QWidget &window, QSize size) {
    window.resize(size);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// Shows the sheet as an active window, so that its Escape and Return shortcuts reach it.
[[nodiscard]] inline bool showActive(QWidget &sheet) {
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    sheet.activateWindow();
    return QTest::qWaitForWindowActive(&sheet);
}

// Waits until no background task of the program runs and delivers what they handed back, so
// that nothing outlives the windows and models a test takes down next.
[[nodiscard]] inline bool finishBackgroundWork() {
    const bool idle =
        patientlyWaitFor([] { return BackgroundTasks::pool()->activeThreadCount() == 0; });
    QCoreApplication::processEvents();
    return idle;
}

// The text of a control as painted: its colour, and its contrast with what lies behind it. The
// control is grabbed as it is and again with the text of `roles` drawn transparent (through the
// palette and through a style sheet, whichever paints it): the pixels that differ are the
// text's. Its colour is the one that stands out most from its background, and the contrast is
// the worst of that colour against each pixel behind the text, so that a gradient counts with
// its part nearest the text's colour. No text: a contrast of 1.
struct PaintedText {
    double contrast = 1;
    QColor colour;
};

inline PaintedText paintedText(QWidget &widget, const QList<QPalette::ColorRole> &roles = {
                                                    QPalette::WindowText, QPalette::ButtonText,
                                                    QPalette::Text, QPalette::PlaceholderText}) {
    const auto grab = [&widget] {
        return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage shown = grab();
    const QPalette palette = widget.palette();
    const bool ownPalette = widget.testAttribute(Qt::WA_SetPalette);
    const QString sheet = widget.styleSheet();
    QPalette hidden = palette;
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (const QPalette::ColorRole role : roles)
            hidden.setColor(group, role, Qt::transparent);
    widget.setPalette(hidden);
    if (!sheet.isEmpty()) {
        const QString type = QString::fromLatin1(widget.metaObject()->className());
        const QString rules =
            sheet.contains(u'{') ? sheet : QStringLiteral("%1 { %2 }").arg(type, sheet);
        widget.setStyleSheet(
            rules +
            QStringLiteral(" %1 { color: transparent; } %1:disabled { color: transparent; }")
                .arg(type));
    }
    const QImage blank = grab();
    widget.setStyleSheet(sheet);
    widget.setPalette(ownPalette ? palette : QPalette());
    if (shown.size() != blank.size())
        return {};

    // The text's colour: where it stands out most from what lies behind it (a glyph's core;
    // its edges blend with the background).
    QList<QPoint> text;
    QRgb colour = 0;
    double strongest = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixel(x, y) == blank.pixel(x, y))
                continue;
            text << QPoint(x, y);
            const double contrast =
                Accent::contrast(QColor(shown.pixel(x, y)), QColor(blank.pixel(x, y)));
            if (contrast > strongest) {
                strongest = contrast;
                colour = shown.pixel(x, y);
            }
        }
    if (text.isEmpty())
        return {};
    double worst = 21;
    for (const QPoint &point : text)
        worst = std::min(worst, Accent::contrast(QColor(colour), QColor(blank.pixel(point))));
    return {worst, QColor(colour)};
}

inline double textContrast(QWidget &widget) {
    return paintedText(widget).contrast;
}

inline QStringList entries(const QComboBox &box) {
    QStringList result;
    for (int i = 0; i < box.count(); ++i)
        result << box.itemText(i);
    return result;
}

// The texts of the labels inside `widget` that are not hidden.
inline QStringList shownTexts(const QWidget &widget) {
    QStringList result;
    for (const QLabel *label : widget.findChildren<QLabel *>())
        if (label->isVisibleTo(&widget) && !label->text().isEmpty())
            result << label->text();
    return result;
}

// A library written to a private folder and opened by a controller whose access test answers
// `access` (`written`: written and shown).
class Library {
public:
    explicit Library(const LibraryCatalog &catalog = {}, const QList<Meeting> &meetings = {})
        : root(m_folder.filePath(QStringLiteral("Библиотека")))
        , model([this] { return access; }, nullptr) {
        written = ControllerFixture::show(model, root, catalog, meetings);
    }

    QString filePath(const QString &name) const { return m_folder.filePath(name); }

private:
    QTemporaryDir m_folder;

public:
    const QString root;
    bool access = true;
    bool written = false;
    LibraryModel model;
};

// Signs `login` in: it asks `provider`, which answers with a session of an hour.
inline void signIn(CRMLogin &login, FakeLoginOperations &provider, const FakeClock &clock,
                   const QString &tag) {
    login.signIn();
    provider.signIns.back()->succeed(makeSession(clock.now(), 3600, 60, tag));
    deliver();
    QVERIFY(login.session());
}

// A sign-in on a fake clock whose provider the test answers (FakeLoginOperations). A test
// class inherits it beside QObject, makes it in init() and drops it in cleanup().
class FakeSignIn {
protected:
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<FakeLoginOperations> m_provider;
    std::unique_ptr<CRMLogin> m_login;

    void makeLogin() {
        m_clock = std::make_unique<FakeClock>();
        m_provider = std::make_unique<FakeLoginOperations>();
        m_login = std::make_unique<CRMLogin>(m_provider->operations(), *m_clock);
    }

    void signIn(const QString &tag = QStringLiteral("a")) {
        WindowFixture::signIn(*m_login, *m_provider, *m_clock, tag);
    }

    // Takes the sign-in down and delivers what its operations still reported.
    void dropLogin() {
        m_login.reset();
        deliver();
    }
};

// The application as it runs (CorvaneCRMApp): its main window, on a fake sign-in, with a
// controller made when the main window first shows and no update window. A test
// class inherits it beside QObject, starts it in init() and stops it in cleanup().
class AppWindow {
protected:
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<FakeLoginOperations> m_provider;
    std::unique_ptr<CorvaneCRMApp> m_app;
    LibraryModel *m_model = nullptr; // none before the main window first shows
    int m_modelsMade = 0;

    // `libraryPath`: the library the settings name when the controller is made; none: the
    // settings are left as they are.
    void startApp(const QString &libraryPath = {}) {
        m_clock = std::make_unique<FakeClock>();
        m_provider = std::make_unique<FakeLoginOperations>();
        m_model = nullptr;
        m_modelsMade = 0;
        m_app = std::make_unique<CorvaneCRMApp>(
            std::make_unique<CRMLogin>(m_provider->operations(), *m_clock));
        m_app->setModelFactory(
            [this, libraryPath](std::function<bool()> hasAccess, QSettings *settings) {
                ++m_modelsMade;
                if (!libraryPath.isEmpty())
                    settings->setValue(QStringLiteral("activeLibraryPath"), libraryPath);
                m_model = new LibraryModel(std::move(hasAccess), settings);
                return m_model;
            });
        m_app->setUpdateViewFactory([](QWidget *parent) { return new QDialog(parent); });
    }

    void stopApp() {
        if (m_model)
            (void)ControllerFixture::waitForOpening(*m_model);
        m_app.reset();
        m_model = nullptr;
    }

    void showWindow() {
        m_app->showMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_app->mainWindow()));
    }

    void signIn() {
        WindowFixture::signIn(*m_app->login(), *m_provider, *m_clock, QStringLiteral("a"));
    }

    // Signs in an employee who is also an administrator (the fullest sidebar) and waits for
    // the library to open.
    void signInAsAdministrator() {
        m_app->login()->signIn();
        m_provider->signIns.back()->succeed(makeSession(
            m_clock->now(), 3600, 60, QStringLiteral("a"),
            {QStringLiteral("corvane_crm_employee"), QStringLiteral("corvane_crm_admin")}));
        deliver();
        QVERIFY(m_app->libraryView());
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
    }
};

} // namespace WindowFixture
