#pragma once

#include <QDialog>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class GroupPicker;
class LibraryModel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SheetButtons;

// Prepares a new recording: its title, its group and whether the sound of the other
// applications is recorded as a second track. The controller starts the recording and closes
// the sheet; meanwhile the sheet stays open in a busy state.
class RecordSetupView : public QWidget {
    Q_OBJECT

public:
    // Whether system sound can be recorded; it may block, so it runs in the background.
    using SystemAudioProbe = std::function<bool()>;

    explicit RecordSetupView(LibraryModel *model, QWidget *parent = nullptr);
    RecordSetupView(LibraryModel *model, SystemAudioProbe systemAudioAvailable,
                    QWidget *parent = nullptr);

    // "Запись " followed by the day, the abbreviated month, the hour and the minute.
    static QString initialTitle(const QDateTime &now);

    QString title() const;
    std::optional<QUuid> groupID() const;
    bool includeSystemAudio() const;
    bool creatingGroup() const { return !m_groupDialog.isNull(); }

    QLineEdit *titleField() const { return m_title; }
    GroupPicker *groupPicker() const { return m_picker; }
    // Hidden until the system sound is known to be available.
    QCheckBox *systemAudioToggle() const { return m_systemAudio; }
    QLabel *caption() const { return m_caption; }
    QPushButton *newGroupButton() const { return m_newGroup; }
    // The busy note in the button row, shown while the recording starts.
    QWidget *startingNote() const { return m_starting; }
    SheetButtons *buttons() const { return m_buttons; }
    // The nested new-group sheet while it is shown.
    QDialog *groupDialog() const { return m_groupDialog; }

signals:
    // "Отмена" was pressed (the controller's sheet is already cleared).
    void closeRequested();

private:
    void update();
    void start();
    void createGroup();

    LibraryModel *m_model;
    QWidget *m_form;
    QLineEdit *m_title;
    GroupPicker *m_picker;
    QCheckBox *m_systemAudio;
    QLabel *m_caption;
    QPushButton *m_newGroup;
    QWidget *m_starting;
    SheetButtons *m_buttons;
    QPointer<QDialog> m_groupDialog;
};
