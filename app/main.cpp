#include "signin/CRMAccountControl.h"
#include "signin/CRMLogin.h"
#include "signin/CRMSignInView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QScreen>
#include <QStackedWidget>
#include <QTranslator>
#include <QVBoxLayout>

namespace {

// The main window until the library window exists: the sign-in screen while there is no
// session, otherwise a sidebar with the account control.
class MainWindow : public QMainWindow {
public:
    explicit MainWindow(CRMLogin *login)
        : m_login(login)
    {
        setWindowTitle(QStringLiteral("Corvane CRM"));
        resize(1120, 700);
        setMinimumSize(880, 520);
        if (QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());

        m_pages = new QStackedWidget(this);
        m_signIn = new CRMSignInView(login, m_pages);
        m_pages->addWidget(m_signIn);

        m_library = new QWidget(m_pages);
        auto *columns = new QHBoxLayout(m_library);
        columns->setContentsMargins(0, 0, 0, 0);
        auto *sidebar = new QFrame(m_library);
        sidebar->setFrameShape(QFrame::StyledPanel);
        sidebar->setFixedWidth(240);
        auto *sidebarRows = new QVBoxLayout(sidebar);
        sidebarRows->addStretch();
        sidebarRows->addWidget(new CRMAccountControl(login, sidebar));
        columns->addWidget(sidebar);
        columns->addStretch();
        m_pages->addWidget(m_library);
        setCentralWidget(m_pages);

        QObject::connect(login, &CRMLogin::sessionChanged, m_pages, [this] { showPage(); });
        showPage();
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // Closing the main window signs out, without a word to the provider.
        m_login->clear();
        QMainWindow::closeEvent(event);
    }

private:
    void showPage() { m_pages->setCurrentWidget(m_login->session() ? m_library : m_signIn); }

    CRMLogin *m_login;
    QStackedWidget *m_pages;
    CRMSignInView *m_signIn;
    QWidget *m_library;
};

} // namespace

int main(int argc, char *argv[])
{
    // Fragment playback goes through Qt Multimedia's FFmpeg backend; it must be chosen before
    // the application object exists.
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("CorvaneCRM"));
    QApplication::setApplicationName(QStringLiteral("CorvaneCRM"));
    QApplication::setApplicationDisplayName(QStringLiteral("Corvane CRM"));
    QApplication::setApplicationVersion(QStringLiteral(CRM_VERSION));

    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    // The one sign-in state of the run; nothing of it is read from or written to disk.
    CRMLogin login;
    MainWindow window(&login);
    window.show();
    return app.exec();
}
