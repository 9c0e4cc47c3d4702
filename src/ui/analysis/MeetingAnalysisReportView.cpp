/*
 * Shows a finished report as a scrolling column and exports its Markdown or HTML to a file. An
 * export passes through three stages: exportReport() prepares name and bytes, the save panel
 * answers with a path, and a background task writes the file. The outcome returns to
 * setExportError(), which shows or hides the warning line above the report. `m_exports` numbers
 * the writes so that the newest one decides what that line says.
 */
#include "MeetingAnalysisReportView.h"

#include "MeetingAnalysisActions.h"
#include "ui/report/ReportMarkdownView.h"
#include "ui/widgets/SheetKeys.h"

#include "signin/CRMLogin.h"

#include "platform/BackgroundTasks.h"
#include "platform/FileExport.h"
#include "platform/FileNames.h"
#include "platform/FilePanels.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeDatabase>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

// Takes over the report and fills the widgets from `m_report`, since the parameter has been moved
// from by the time the body runs. The report does not change afterwards, so date and text are set
// once, here.
MeetingAnalysisReportView::MeetingAnalysisReportView(AnalysisReport report, CRMLogin *login,
                                                     Close close,
                                                     std::shared_ptr<FilePanels> panels,
                                                     QWidget *parent)
    : QWidget(parent)
    , m_report(std::move(report))
    , m_login(login)
    , m_close(std::move(close))
    , m_panels(std::move(panels)) {
    // A child widget does not paint its own background by default; this makes the view cover
    // whatever lies beneath it.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(24, 12, 24, 12);
    header->setSpacing(12);
    auto *back = new QPushButton(style()->standardIcon(QStyle::SP_ArrowBack),
                                 QStringLiteral("К расшифровке"), this);
    back->setObjectName(QStringLiteral("backButton"));
    back->setAutoDefault(false);
    connect(back, &QPushButton::clicked, this, [this] {
        if (m_close)
            m_close();
    });
    // Escape goes back, as a sheet's cancel does; while the export menu is open it is the
    // menu's alone.
    new SheetKeys(this, {}, [back] { back->click(); });
    header->addWidget(back);
    header->addStretch(1);
    header->addSpacing(4);
    auto *exportButton = new QToolButton(this);
    exportButton->setObjectName(QStringLiteral("exportMenu"));
    exportButton->setText(QStringLiteral("Экспорт"));
    exportButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(exportButton);
    connect(menu->addAction(QStringLiteral("Markdown…")), &QAction::triggered, this,
            [this] { exportReport(false); });
    connect(menu->addAction(QStringLiteral("HTML…")), &QAction::triggered, this,
            [this] { exportReport(true); });
    exportButton->setMenu(menu);
    header->addWidget(exportButton);
    layout->addLayout(header);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    m_errorLine = new QWidget(this);
    m_errorLine->setObjectName(QStringLiteral("exportErrorLine"));
    auto *errorLayout = new QHBoxLayout(m_errorLine);
    errorLayout->setContentsMargins(24, 12, 24, 0);
    auto *icon = new QLabel(m_errorLine);
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSize, iconSize));
    errorLayout->addWidget(icon, 0, Qt::AlignTop);
    m_errorText = new QLabel(m_errorLine);
    m_errorText->setObjectName(QStringLiteral("exportErrorText"));
    // Error descriptions are shown literally, so any markup characters in them are not
    // interpreted.
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setWordWrap(true);
    errorLayout->addWidget(m_errorText, 1);
    m_errorLine->hide();
    layout->addWidget(m_errorLine);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("reportScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The canvas follows the width of the viewport, so the text wraps and no horizontal bar is
    // needed. The vertical bar is always present, which keeps that width the same for short and
    // long reports.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *canvas = new QWidget(scroll);
    canvas->setBackgroundRole(QPalette::Base);
    auto *centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(canvas);
    column->setObjectName(QStringLiteral("reportColumn"));
    // The limit applies to the text, so the two side margins of 24 are added on top: 760 + 48 =
    // 808.
    column->setMaximumWidth(maximumContentWidth + 48);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(24, 24, 24, 24);
    columnLayout->setSpacing(14);
    auto *date = new QLabel(MeetingAnalysisActions::displayDate(m_report), column);
    date->setObjectName(QStringLiteral("reportDate"));
    date->setTextFormat(Qt::PlainText);
    date->setForegroundRole(QPalette::PlaceholderText);
    columnLayout->addWidget(date);
    columnLayout->addWidget(new ReportMarkdownView(m_report.markdown, column));
    columnLayout->addStretch(1);
    // The column has the only non-zero stretch and takes the width first, up to its maximum. What
    // is left over in a wide window goes to the spacers on both sides, which centres it.
    centring->addStretch(0);
    centring->addWidget(column, 1);
    centring->addStretch(0);
    scroll->setWidget(canvas);
    layout->addWidget(scroll, 1);
}

// Replaces the slash and the colon, which would read as path or volume separators, before the name
// is fitted to its length. "Q1/Q2: итоги" becomes "Q1_Q2_ итоги", and FileNames::fitted() then
// gets the extension and the limit of 150.
QString MeetingAnalysisReportView::proposedName(const QString &title, const QString &extension) {
    QString name = title;
    name.replace(u'/', u'_').replace(u':', u'_');
    return FileNames::fitted(name, extension, maximumNameLength);
}

QString MeetingAnalysisReportView::markdownMimeType() {
    const QMimeDatabase database;
    const QList<QMimeType> types = database.mimeTypesForFileName(QStringLiteral("report.md"));
    for (const QMimeType &type : types) {
        // For an unknown name the database answers with its catch-all binary type; isDefault()
        // skips that, so the plain text fallback below is used instead.
        if (type.isValid() && !type.isDefault())
            return type.name();
    }
    return QStringLiteral("text/plain");
}

// Does nothing without a panel provider. Otherwise it returns after asking for a file, and the
// rest happens in the callbacks.
void MeetingAnalysisReportView::exportReport(bool html) {
    if (!m_panels)
        return;
    const QString extension = html ? QStringLiteral("html") : QStringLiteral("md");
    FilePanels::SaveRequest request;
    request.mimeType = html ? QStringLiteral("text/html") : markdownMimeType();
    request.suffix = extension;
    // The request's suffix has no dot ("md"), while proposedName() expects one (".md").
    request.proposedName = proposedName(m_report.title, QStringLiteral(".") + extension);
    // The bytes are fixed before the panel opens and travel by value, so neither callback nor
    // worker has to read the report again.
    const QByteArray data = (html ? m_report.html : m_report.markdown).toUtf8();

    // The view may be closed while the panel is still open; the guarded pointer turns null then
    // and the answer is dropped.
    QPointer<MeetingAnalysisReportView> guard(this);
    m_panels->save(request, [guard, data](std::optional<QString> path) {
        if (!guard || !path)
            return;
        // The session is checked when the answer arrives, not when the export was asked for.
        // Signing out while the panel is open means that nothing is written.
        if (!guard->m_login || !guard->m_login->session())
            return;
        if (path->isEmpty())
            return;
        // Written in the background; only the latest export's outcome is shown.
        const quint64 exportNumber = ++guard->m_exports;
        // The number is raised only once a usable path is known, so dismissing a second panel does
        // not silence an export still being written.
        BackgroundTasks::run(
            guard.data(), [path = *path, data] { FileExport::write(path, data); },
            [guard, exportNumber](std::exception_ptr error) {
                // With exports 1 and 2 under way the counter is 2, so the result of 1 is not
                // shown, whichever finishes first. Its file is still written, as nothing here
                // cancels it.
                if (exportNumber != guard->m_exports)
                    return;
                guard->setExportError(error ? std::optional(BackgroundTasks::describe(error))
                                            : std::nullopt);
            });
    });
}

// Keeps the visible line and the value behind exportError() in step. On success the old text stays
// in the label, but the line is hidden.
void MeetingAnalysisReportView::setExportError(std::optional<QString> error) {
    if (error)
        m_errorText->setText(*error);
    m_errorLine->setVisible(error.has_value());
    // Moved last, because the text and the visibility above still read `error`.
    m_exportError = std::move(error);
}
