#pragma once

#include "audio/SpeakerTranscript.h"
#include "controller/EditAnswer.h"
#include "ui/widgets/SheetEditor.h"

#include <QList>
#include <QMap>

#include <functional>
#include <optional>

class QComboBox;
class QPushButton;

// Moves one utterance to another speaker: an offered numbered speaker, the remote side as a
// whole (0) or a new numbered speaker. The choice goes to `save`.
class SpeakerCorrectionView : public SheetEditor {
    Q_OBJECT

public:
    // Takes the chosen speaker number; answers a message, or none when saved.
    using Save = std::function<EditAnswer(qint64 speaker)>;

    SpeakerCorrectionView(const SpeakerTranscript::Utterance &utterance,
                          const QList<qint64> &numbers, const QMap<int, QString> &names, Save save,
                          QWidget *parent = nullptr);

    qint64 selection() const { return m_selection; }
    void setSelection(qint64 speaker);

    QComboBox *picker() const { return m_picker; }
    // Shown only for an utterance that was moved before.
    QPushButton *restoreButton() const { return m_restore; }

private:
    void confirm() override;

    SpeakerTranscript::Utterance m_utterance;
    Save m_save;
    qint64 m_selection;
    bool m_settingSelection = false;
    QComboBox *m_picker;
    QPushButton *m_restore = nullptr;
};
