#pragma once

// A merged two-track transcript as the merge writes it: one utterance per block, blocks
// separated by an empty line; the microphone side, the remote side as a whole and three
// separated speakers take turns.

#include <QString>
#include <QStringList>

namespace GeneratedTranscript {

// A transcript of `lines` lines ("\n"-separated, the empty ones between blocks included).
inline QString text(int lines) {
    static const QStringList phrases{
        QStringLiteral("Добрый день, давайте начнём с итогов прошлой недели."),
        QStringLiteral("Да, по договору всё согласовано, ждём подписи."),
        QStringLiteral("Сроки сдвигаются на две недели из-за поставщика, поэтому предлагаю "
                       "обсудить, как мы сообщим об этом заказчику и что предложим взамен."),
        QStringLiteral("Хорошо, тогда зафиксируем это в протоколе встречи."),
    };
    QString text;
    text.reserve(qsizetype(lines) * 48);
    const int utterances = (lines + 1) / 2;
    for (int i = 0; i < utterances; ++i) {
        const int s = i * 4;
        QString label;
        switch (i % 4) {
        case 0:
        case 2:
            label = QStringLiteral("Вы");
            break;
        case 1:
            label = QStringLiteral("Спикер %1").arg(1 + (i / 4) % 3);
            break;
        default:
            label = QStringLiteral("Собеседники");
            break;
        }
        if (i > 0)
            text += QStringLiteral("\n\n");
        text += QString::asprintf("[%d:%02d:%02d] ", s / 3600, s / 60 % 60, s % 60) + label +
                QStringLiteral(": ") + phrases[i % phrases.size()];
    }
    text += u'\n';
    return text;
}

} // namespace GeneratedTranscript
