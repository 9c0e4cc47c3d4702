/*
 * Builds the panel of one meeting's analysis state from two sources: the live job and feedback of
 * MeetingAnalysis, and the reports listed from the meeting's folder. The constructor draws what is
 * known at once and starts a listing, whose result is stored in m_saved and drawn by another
 * rebuild(). Later signals lead back to rebuild(), which discards the shown widgets and creates
 * the job row, error line and report buttons anew; feedbackChanged() also lists again when the
 * latest report's id has changed. reports() merges both sources, and latestPerTemplate() and
 * history() split the result between buttons and menu.
 */
#include "MeetingAnalysisActions.h"

#include "ui/widgets/Accent.h"

#include "analysis/MeetingAnalysis.h"
#include "analysis/ReportFiles.h"

#include "platform/BackgroundTasks.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QSet>
#include <QStyle>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A rounded, faintly accent-tinted background.
class TintedRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tint = palette().color(QPalette::Highlight);
        tint.setAlphaF(0.08f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

// Lays its buttons out in one row when they fit the width, otherwise in a column.
class ReportButtons : public QWidget {
public:
    explicit ReportButtons(QWidget *parent = nullptr)
        : QWidget(parent)
        , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(8);
        setObjectName(QStringLiteral("reportButtons"));
    }

    // The button is also kept in m_buttons, because the width calculations measure the buttons
    // themselves, whatever the current direction.
    void add(QWidget *button) {
        m_buttons.append(button);
        m_layout->addWidget(button, 0, Qt::AlignLeft | Qt::AlignVCenter);
    }
    // Call this after the last add(): the stretch takes the spare space, which packs the buttons
    // to the left in a row and to the top in a column.
    void finish() { m_layout->addStretch(); }

    // Width the buttons need side by side: hints of 100, 120 and 80 with spacing 8 give 300 + 2 *
    // 8 = 316. The max() keeps the gap count at 0 when there are no buttons.
    int rowWidth() const {
        int width = 0;
        for (const QWidget *button : m_buttons)
            width += button->sizeHint().width();
        return width + m_layout->spacing() * std::max<int>(0, int(m_buttons.size()) - 1);
    }
    bool isRow() const { return m_layout->direction() == QBoxLayout::LeftToRight; }

    // The layout's own minimum in row direction would demand room for all buttons, and a parent
    // layout would then never make this widget narrow enough to switch to the column.
    QSize minimumSizeHint() const override {
        // The column is the narrowest arrangement: the widest button.
        int width = 0;
        for (const QWidget *button : m_buttons)
            width = std::max(width, button->sizeHint().width());
        return {width, QWidget::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        const auto direction =
            rowWidth() <= event->size().width() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // rowWidth() does not depend on the current direction, so the choice for a given width is
        // stable. Acting only on a change keeps updateGeometry() from causing repeated layout
        // passes.
        if (m_layout->direction() != direction) {
            m_layout->setDirection(direction);
            updateGeometry();
        }
    }

private:
    QBoxLayout *m_layout;
    QList<QWidget *> m_buttons;
};

} // namespace

MeetingAnalysisActions::MeetingAnalysisActions(MeetingAnalysis *analysis, AnalysisContext context,
                                               OpenReport openReport, QWidget *parent)
    : QWidget(parent)
    , m_analysis(analysis)
    , m_context(std::move(context))
    , m_openReport(std::move(openReport))
    , m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    if (m_analysis) {
        connect(m_analysis, &MeetingAnalysis::jobChanged, this, &MeetingAnalysisActions::rebuild);
        connect(m_analysis, &MeetingAnalysis::feedbackChanged, this,
                &MeetingAnalysisActions::feedbackChanged);
    }
    // Recorded before the first listing, so a feedback signal that brings no new report does not
    // start a second one.
    m_key = listingKey();
    rebuild();
    list();
}

MeetingAnalysisActions::~MeetingAnalysisActions() = default;

// No analysis object, no feedback for this context and feedback without a latest report all give
// an empty key, so moving between these states does not trigger a listing.
std::optional<QUuid> MeetingAnalysisActions::listingKey() const {
    if (!m_analysis)
        return std::nullopt;
    const std::optional<MeetingAnalysis::Feedback> entry = m_analysis->feedback(m_context);
    return entry ? entry->latest : std::nullopt;
}

// A change of the error alone leaves the key equal and skips the folder listing. The panel is
// still redrawn, since the error or the unsaved reports may differ.
void MeetingAnalysisActions::feedbackChanged() {
    const std::optional<QUuid> key = listingKey();
    if (key != m_key) {
        m_key = key;
        list();
    }
    rebuild();
}

void MeetingAnalysisActions::list() {
    // Each listing takes a new number. If listing 2 starts before listing 1 has answered, the
    // result of 1 finds m_run at 2 and is dropped, even when it arrives last.
    const quint64 run = ++m_run;
    BackgroundTasks::run(
        this,
        [files = ReportFiles{m_context.folder}, identity = m_context.identity] {
            return files.list(identity.subject, identity.issuer);
        },
        [this, run](std::exception_ptr, QList<AnalysisReport> reports) {
            if (run != m_run)
                return;
            m_saved = std::move(reports);
            rebuild();
            emit savedChanged();
        });
}

QList<AnalysisReport> MeetingAnalysisActions::reports() const {
    QList<AnalysisReport> all;
    if (m_analysis) {
        // Unsaved reports go in first: the stable sort then keeps them ahead of saved ones with an
        // equal created_at.
        if (const std::optional<MeetingAnalysis::Feedback> entry = m_analysis->feedback(m_context))
            all = entry->unsaved;
    }
    all += m_saved;
    std::stable_sort(all.begin(), all.end(), [](const AnalysisReport &a, const AnalysisReport &b) {
        return a.created_at > b.created_at;
    });
    return all;
}

QList<AnalysisReport>
MeetingAnalysisActions::latestPerTemplate(const QList<AnalysisReport> &reports) {
    // Relies on the input being newest first, as reports() returns it, and keeps the first report
    // of each template. Templates A, B, A in that order yield the first A and B.
    QList<AnalysisReport> latest;
    QSet<QString> seen;
    for (const AnalysisReport &report : reports) {
        if (seen.contains(report.template_id))
            continue;
        seen.insert(report.template_id);
        latest.append(report);
    }
    return latest;
}

QList<AnalysisReport> MeetingAnalysisActions::history(const QList<AnalysisReport> &reports,
                                                      const QList<AnalysisReport> &latest) {
    // Matches by report id, not by template. For the reports A, B, A with the first A and B in
    // latest, the second A remains.
    QSet<QUuid> newest;
    for (const AnalysisReport &report : latest)
        newest.insert(report.id);
    QList<AnalysisReport> older;
    for (const AnalysisReport &report : reports) {
        if (!newest.contains(report.id))
            older.append(report);
    }
    return older;
}

QString MeetingAnalysisActions::displayDate(const AnalysisReport &report) {
    // Extended date and time, optional fraction, offset without a colon (or Z).
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(Z|([+-])(\d{2})(\d{2}))$)"));
    const QRegularExpressionMatch match = pattern.match(report.created_at);
    if (!match.hasMatch())
        return report.created_at;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    const QString fraction = match.captured(7);
    // The fraction is cut or padded to three digits: "5" becomes "500" and 500 ms, "123456"
    // becomes "123" and 123 ms. Without the padding, ".5" would read as 5 ms.
    const int milliseconds =
        fraction.isEmpty() ? 0 : fraction.left(3).leftJustified(3, u'0').toInt();
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(),
                     match.captured(6).toInt(), milliseconds);
    // The pattern checks digit counts only, so a month 13 or an hour 25 gets this far and falls
    // back to the original text.
    if (!date.isValid() || !time.isValid())
        return report.created_at;
    int offset = 0;
    if (match.captured(8) != QLatin1String("Z")) {
        const int hours = match.captured(10).toInt();
        const int minutes = match.captured(11).toInt();
        if (hours > 23 || minutes > 59)
            return report.created_at;
        // Seconds east of UTC: "+0530" gives (5 * 60 + 30) * 60 = 19800, and "-0330" gives -12600.
        // "Z" leaves the offset at 0.
        offset = (hours * 60 + minutes) * 60 * (match.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime instant(date, time, QTimeZone(offset));
    // Also catches offsets that pass the check above but lie outside the range Qt accepts for a
    // time zone.
    if (!instant.isValid())
        return report.created_at;
    return QLocale(QStringLiteral("ru_RU"))
        .toString(instant.toLocalTime(), QStringLiteral("d MMM yyyy 'г.', H:mm"));
}

void MeetingAnalysisActions::rebuild() {
    // Old widgets go later: this may run inside a click of one of them.
    for (const QPointer<QWidget> &widget : std::as_const(m_shown)) {
        // The pointer is null if the widget has already been destroyed. Otherwise it is hidden and
        // taken out of the layout now, because deleteLater() waits for the event loop and the old
        // widget would meanwhile take up space beside the new ones.
        if (widget) {
            widget->hide();
            m_layout->removeWidget(widget);
            widget->deleteLater();
        }
    }
    m_shown.clear();
    // m_analysis is a guarded pointer, so this also covers an analysis object destroyed since
    // construction. The panel then stays empty even if m_saved holds reports.
    if (!m_analysis) {
        updateGeometry();
        emit contentChanged();
        return;
    }

    const std::optional<MeetingAnalysis::Job> job = m_analysis->job();
    // The running job may belong to another context, in which case this panel shows no row for it.
    if (job && job->context == m_context) {
        auto *row = new TintedRow(this);
        row->setObjectName(QStringLiteral("runningRow"));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(12, 8, 12, 8);
        rowLayout->setSpacing(8);
        auto *spinner = new QProgressBar(row);
        // An equal minimum and maximum of 0 makes Qt draw a busy indicator without a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(32, 8);
        spinner->setAccessibleName(QString());
        rowLayout->addWidget(spinner, 0, Qt::AlignVCenter);
        auto *label =
            new QLabel(QStringLiteral("Выполняется анализ · ") + job->analysisTemplate.title, row);
        label->setObjectName(QStringLiteral("runningLabel"));
        // Plain text keeps markup characters in the template title literal.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        QFont font = label->font();
        font.setWeight(QFont::Medium);
        label->setFont(font);
        rowLayout->addWidget(label, 1, Qt::AlignVCenter);
        rowLayout->addSpacing(8);
        auto *cancel = new QPushButton(QStringLiteral("Отменить"), row);
        // In a dialog, an auto-default button could be triggered by Return, which would cancel the
        // analysis by accident.
        cancel->setAutoDefault(false);
        connect(cancel, &QPushButton::clicked, this, [this] {
            // Checked again at click time, because the analysis object may have gone since the row
            // was built.
            if (m_analysis)
                m_analysis->cancel();
        });
        rowLayout->addWidget(cancel, 0, Qt::AlignVCenter);
        m_layout->addWidget(row);
        m_shown.append(row);
    }

    const std::optional<MeetingAnalysis::Feedback> entry = m_analysis->feedback(m_context);
    // Independent of the job row: an error stays visible while an analysis runs, for as long as
    // the feedback carries it.
    if (entry && entry->error) {
        auto *line = new QWidget(this);
        line->setObjectName(QStringLiteral("errorLine"));
        auto *lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        auto *icon = new QLabel(line);
        const int size = style()->pixelMetric(QStyle::PM_SmallIconSize);
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size, size));
        lineLayout->addWidget(icon, 0, Qt::AlignTop);
        auto *text = new QLabel(*entry->error, line);
        text->setObjectName(QStringLiteral("errorText"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setForegroundRole(QPalette::PlaceholderText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        lineLayout->addWidget(text, 1);
        m_layout->addWidget(line);
        m_shown.append(line);
    }

    const QList<AnalysisReport> all = reports();
    if (!all.isEmpty()) {
        const QList<AnalysisReport> latest = latestPerTemplate(all);
        const QList<AnalysisReport> older = history(all, latest);
        auto *group = new ReportButtons(this);
        for (const AnalysisReport &report : latest) {
            auto *button = new QToolButton(group);
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            button->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
            // replace() edits in place, hence the copy of the title. "R&D" becomes "R&&D", which
            // the button draws as "R&D".
            button->setText(QString(report.template_title).replace(u'&', QStringLiteral("&&")));
            button->setToolTip(QStringLiteral("Открыть анализ · ") + displayDate(report));
            button->setAccessibleName(QStringLiteral("Открыть анализ «") + report.template_title +
                                      QStringLiteral("»"));
            // The program's accent, which reads at 4.5:1 on the window (the desktop's selection
            // colour need not).
            QPalette tinted = button->palette();
            // The disabled group is left out, so a disabled button keeps the style's own colour.
            for (const QPalette::ColorGroup colours : {QPalette::Active, QPalette::Inactive})
                tinted.setColor(colours, QPalette::ButtonText, Accent::teal());
            button->setPalette(tinted);
            // The report is captured by value, since the lists it comes from end with this
            // rebuild. An empty m_openReport makes the click do nothing.
            connect(button, &QToolButton::clicked, this, [this, report] {
                if (m_openReport)
                    m_openReport(report);
            });
            group->add(button);
        }
        if (!older.isEmpty()) {
            auto *menuButton = new QToolButton(group);
            menuButton->setObjectName(QStringLiteral("historyMenu"));
            menuButton->setText(QStringLiteral("История анализов"));
            // The button has no action of its own, so a press opens the menu directly.
            menuButton->setPopupMode(QToolButton::InstantPopup);
            auto *menu = new QMenu(menuButton);
            for (const AnalysisReport &report : older) {
                // The title is user data: keep "&" from becoming a mnemonic.
                QString title = report.template_title + QStringLiteral(" · ") + displayDate(report);
                title.replace(u'&', QStringLiteral("&&"));
                QAction *action = menu->addAction(title);
                connect(action, &QAction::triggered, this, [this, report] {
                    if (m_openReport)
                        m_openReport(report);
                });
            }
            menuButton->setMenu(menu);
            group->add(menuButton);
        }
        // Must follow the history button, or that button would land behind the stretch.
        group->finish();
        m_layout->addWidget(group);
        m_shown.append(group);
    }
    // Shown now rather than when the layout gets round to it, so the panel is complete at once.
    for (const QPointer<QWidget> &widget : std::as_const(m_shown))
        widget->show();
    // Comes before the signal, so receivers that measure the panel get its new size hint.
    updateGeometry();
    emit contentChanged();
}
