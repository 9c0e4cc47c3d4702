#pragma once

#include "store/MeetingImport.h"

#include <QWidget>

class ElidedLabel;
class GroupPicker;
class LibraryModel;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class SheetButtons;

// Confirms the import of one media file as a new meeting: its title, date, group and which
// media the library keeps. "Расшифровать" hands the edited request to the controller, which
// closes the sheet and imports in the background.
class ImportMeetingView : public QWidget {
    Q_OBJECT

public:
    ImportMeetingView(LibraryModel *model, const MeetingImport &request, QWidget *parent = nullptr);

    // The request as edited so far; its id is never changed.
    const MeetingImport &request() const { return m_request; }

    QLabel *fileIcon() const { return m_icon; }
    ElidedLabel *fileName() const { return m_fileName; }
    QLineEdit *titleField() const { return m_title; }
    QDateEdit *dateField() const { return m_date; }
    GroupPicker *groupPicker() const { return m_picker; }
    // Absent (null) for an audio file.
    QCheckBox *videoToggle() const { return m_video; }
    QCheckBox *audioToggle() const { return m_audio; }
    SheetButtons *buttons() const { return m_buttons; }

signals:
    // "Отмена" was pressed (the controller's sheet is already cleared).
    void closeRequested();

private:
    void update();

    LibraryModel *m_model;
    MeetingImport m_request;
    QLabel *m_icon;
    ElidedLabel *m_fileName;
    QLineEdit *m_title;
    QDateEdit *m_date;
    GroupPicker *m_picker;
    QCheckBox *m_video = nullptr;
    QCheckBox *m_audio;
    SheetButtons *m_buttons;
};
