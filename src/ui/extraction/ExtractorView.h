#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class ExtractionModel;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The content of the audio-extractor sheet: choose or drop one video and save its track as MP3
// or Ogg, or several videos for an MP3 beside each; shows progress, the result and a batch's
// per-file results. Everything it shows comes from the model; it keeps only whether a drag
// hovers over it. The library window's sheet places it above its own close button.
class ExtractorView : public QWidget {
    Q_OBJECT

public:
    explicit ExtractorView(ExtractionModel *model, QWidget *parent = nullptr);

    bool isDropTarget() const { return m_isDropTarget; }
    // Shows a written file in the file manager (FileReveal::show unless replaced).
    void setRevealHandler(std::function<void(const QString &)> reveal);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildSourcePicker();
    QWidget *buildFormatRow();
    QWidget *buildStatusView();
    void refresh();
    void refreshBatchSummary();
    void setDropTarget(bool target);
    void reveal(const QString &path);

    QPointer<ExtractionModel> m_model;
    bool m_isDropTarget = false;
    std::function<void(const QString &)> m_reveal;

    QAbstractButton *m_sourcePicker = nullptr;
    QLabel *m_sourceIcon = nullptr;
    QLabel *m_sourceTitle = nullptr;
    QWidget *m_formatRow = nullptr;
    QWidget *m_formatPicker = nullptr;
    QButtonGroup *m_formatButtons = nullptr;
    QPushButton *m_saveButton = nullptr;
    QStackedWidget *m_statusArea = nullptr;
    QLabel *m_savedLabel = nullptr;
    QLabel *m_failedMessage = nullptr;
    QProgressBar *m_batchProgress = nullptr;
    QLabel *m_batchLabel = nullptr;
    QLabel *m_batchFilename = nullptr;
    QLabel *m_batchCounts = nullptr;
    QScrollArea *m_batchList = nullptr;
};
