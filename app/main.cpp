/*
 * Sets up process-wide defaults, then the application object with its style, names and
 * translations, and only then builds the main window and enters the event loop, so widgets start
 * with all of these in place.
 */
#include "platform/MemoryAllocator.h"
#include "ui/app/CorvaneCRMApp.h"
#include "ui/app/ProgramStyle.h"

#include "StartupProbe.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char *argv[]) {
    MemoryAllocator::avoidMergePauses();
    // Fragment playback goes through Qt Multimedia's FFmpeg backend; it must be chosen before
    // the application object exists.
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));

    QApplication app(argc, argv);
    QApplication::setStyle(new ProgramStyle);
    QApplication::setOrganizationName(QStringLiteral("CorvaneCRM"));
    QApplication::setApplicationName(QStringLiteral("CorvaneCRM"));
    QApplication::setApplicationDisplayName(QStringLiteral("Corvane CRM"));
    QApplication::setApplicationVersion(QStringLiteral(CRM_VERSION));

    // installTranslator keeps only the pointer, so this object must outlive exec(); if load fails,
    // Qt's own texts stay untranslated.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    CorvaneCRMApp crm;
    crm.showMainWindow();
    // Comes after app exists, because it connects to the event dispatcher.
    quitAtFirstIdleWhenProbed();
    app.exec();
    return 0;
}
