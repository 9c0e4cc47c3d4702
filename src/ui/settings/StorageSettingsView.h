#pragma once

#include "store/RetentionSettings.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class LibraryModel;
class QCheckBox;
class QLabel;
class QPushButton;

// The settings window's content while a user is signed in: what an import keeps by default
// (stored in the open library's catalog), where the library lies and how to switch libraries.
class StorageSettingsView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)

public:
    explicit StorageSettingsView(LibraryModel *model, QWidget *parent = nullptr);

    // The message of the last failed change of a setting.
    std::optional<QString> error() const { return m_error; }

    // One flag of the retention settings, written back through the controller.
    using Flag = bool RetentionSettings::*;
    bool setting(Flag flag) const;
    void setSetting(Flag flag, bool value);

    QCheckBox *videoBox() const { return m_video; }
    QCheckBox *audioBox() const { return m_audio; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QLabel *pathLabel() const { return m_path; }
    QPushButton *revealButton() const { return m_reveal; }
    QPushButton *chooseButton() const { return m_choose; }
    QPushButton *defaultButton() const { return m_default; }

signals:
    void errorChanged();

private:
    void refresh();

    QPointer<LibraryModel> m_model;
    std::optional<QString> m_error;

    QCheckBox *m_video;
    QCheckBox *m_audio;
    QLabel *m_errorLabel;
    QLabel *m_path;
    QPushButton *m_reveal;
    QPushButton *m_choose;
    QPushButton *m_default;
};
