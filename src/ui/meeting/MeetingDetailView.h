#pragma once

#include "analysis/AnalysisIdentity.h"
#include "analysis/AnalysisReport.h"
#include "store/LibraryStore.h"
#include "store/Meeting.h"
#include "ui/analysis/MeetingAnalysisActions.h"
#include "ui/analysis/MeetingAnalysisPicker.h"
#include "ui/analysis/MeetingAnalysisReportView.h"

#include <QDate>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AudioFragmentPlayer;
class CRMLogin;
class FilePanels;
class LibraryModel;
class MeetingAnalysis;
class QAbstractButton;
class QBoxLayout;
class QCalendarWidget;
class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QToolButton;
class TitleLabel;
class TranscriptPage;

// The page of one saved meeting: title, date, group, the meeting's files and actions above the
// transcript, and a stored analysis report laid over all of it while one is open. Every change
// goes through the controller or one of its sheets.
class MeetingDetailView : public QWidget {
    Q_OBJECT

public:
    // Opens a file of the meeting folder with its default application; false when that failed.
    using OpenFile = std::function<bool(const QString &path)>;

    MeetingDetailView(LibraryModel *model, CRMLogin *login, MeetingAnalysis *analysis,
                      LibraryStore store, Meeting meeting, std::function<void()> confirmDeletion,
                      std::shared_ptr<FilePanels> panels, QWidget *parent = nullptr);
    ~MeetingDetailView() override;

    // The meeting as the controller now lists it (same id).
    void setMeeting(const Meeting &meeting);
    const Meeting &meeting() const { return m_meeting; }

    // "Без группы" when the meeting has no group or its group is gone from the catalog.
    QString groupName() const;
    // The stored reports of this meeting.
    BeneathPath analysisFolder() const;
    // The title with every "/" replaced, cut short enough for the file system, plus ".txt".
    static QString proposedExportName(const QString &title);

    // Opens a file of the meeting folder; does nothing while signed out.
    void openAttachment(const QString &path);
    // Asks where to save `text` and writes it there.
    void exportText(const QString &text);
    // Lays `report` over the page (playback stops first).
    void openReport(const AnalysisReport &report);

    TitleLabel *titleLabel() const { return m_title; }
    QDateEdit *dateField() const { return m_date; }
    QToolButton *groupButton() const { return m_group; }
    TranscriptPage *transcriptPage() const { return m_transcriptPage; }
    AudioFragmentPlayer *fragmentPlayer() const { return m_player; }
    // The report drawn over the page; null when none is visible.
    MeetingAnalysisReportView *reportView() const { return m_reportView; }
    MeetingAnalysisActions *analysisActions() const { return m_actions; }
    MeetingAnalysisPicker *analysisPicker() const { return m_picker; }

    void setFileOpener(OpenFile open) { m_openFile = std::move(open); }

private:
    std::optional<AnalysisIdentity> identity() const;
    std::optional<QString> renderedText() const;
    bool progressIsOwn() const;
    void showAnalysisPicker();
    QToolButton *attachment(const QString &title, const QString &icon, const QString &path);
    // The day chosen in the date field, saved with the meeting's time of day.
    void chooseDate(QDate day);
    void saveDate(QDate day);
    void showDate();
    void refresh();
    void refreshAnalysisRow();
    // The stored analyses row, shown only while it has something to show.
    void showAnalysisRow();
    void refreshOverlay();
    // Tab follows the reading order of the header, top to bottom and left to right.
    void orderFocus();

    QPointer<LibraryModel> m_model;
    QPointer<CRMLogin> m_login;
    QPointer<MeetingAnalysis> m_analysis;
    LibraryStore m_store;
    Meeting m_meeting;
    std::function<void()> m_confirmDeletion;
    std::shared_ptr<FilePanels> m_panels;
    OpenFile m_openFile;

    std::optional<AnalysisReport> m_openedReport;
    std::optional<AnalysisIdentity> m_shownIdentity;
    AudioFragmentPlayer *m_player;

    QStackedLayout *m_layers;
    QWidget *m_page;
    TranscriptPage *m_transcriptPage;
    TitleLabel *m_title;
    QToolButton *m_rename;
    QDateEdit *m_date;
    QCalendarWidget *m_calendar;
    QToolButton *m_group;
    QPushButton *m_analyze;
    QWidget *m_analysisRow;
    QBoxLayout *m_analysisLayout;
    QWidget *m_trackRow;
    QLabel *m_notice;
    QBoxLayout *m_trackLayout;
    QWidget *m_media;
    QBoxLayout *m_mediaLayout;
    QPushButton *m_nameSpeakers;
    QPushButton *m_diarize;
    QWidget *m_diarizing;
    QToolButton *m_copy;
    QPushButton *m_export;
    QToolButton *m_delete;
    QPointer<MeetingAnalysisActions> m_actions;
    std::optional<AnalysisIdentity> m_actionsIdentity;
    QPointer<MeetingAnalysisPicker> m_picker;
    QPointer<MeetingAnalysisReportView> m_reportView;
    std::optional<QUuid> m_reportViewID;
};
