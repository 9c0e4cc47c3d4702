// Parsing and rendering a long transcript against a plain split of the same text into lines.
// Prints the medians and, as its last line, "ratio N" (parse-and-render over split). Target: N
// at most 5.

#include "audio/SpeakerTranscript.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int utterances = 20000;
constexpr int runs = 15;

// A merged two-track transcript: blocks separated by empty lines, microphone and remote lines.
QString generatedTranscript() {
    const QStringList phrases{
        QStringLiteral("Добрый день, давайте начнём с итогов прошлой недели."),
        QStringLiteral("Да, по договору всё согласовано, ждём подписи."),
        QStringLiteral("Сроки сдвигаются на две недели из-за поставщика."),
        QStringLiteral("Хорошо, тогда зафиксируем это в протоколе встречи."),
    };
    QString text;
    for (int i = 0; i < utterances; ++i) {
        const int s = i * 4;
        QString label;
        switch (i % 4) {
        case 0:
        case 2:
            label = QStringLiteral("Вы");
            break;
        case 1:
            label = SpeakerTranscript::label(1 + (i / 4) % 3);
            break;
        default:
            label = SpeakerTranscript::label(0);
            break;
        }
        if (i > 0)
            text += QStringLiteral("\n\n");
        text += QString::asprintf("[%02d:%02d:%02d] ", s / 3600, s / 60 % 60, s % 60) + label +
                QStringLiteral(": ") + phrases[i % phrases.size()];
    }
    text += u'\n';
    return text;
}

template <typename Work>
double medianNanoseconds(Work work) {
    std::vector<qint64> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed());
    }
    std::sort(times.begin(), times.end());
    return double(times[times.size() / 2]);
}

} // namespace

int main() {
    const QString text = generatedTranscript();
    const SpeakerTranscript::Names names{{1, QStringLiteral("Анна")}, {2, QStringLiteral("Борис")}};
    volatile qsizetype sink = 0; // keeps the work from being optimised away

    const double split = medianNanoseconds([&] { sink = sink + text.split(u'\n').size(); });
    const double parseAndRender = medianNanoseconds([&] {
        const SpeakerTranscript transcript(text);
        sink = sink + transcript.render(names, {}).size();
    });

    std::printf("utterances %d, characters %lld, lines %lld\n", utterances,
                static_cast<long long>(text.size()), static_cast<long long>(text.count(u'\n') + 1));
    std::printf("split median %.3f ms\n", split / 1e6);
    std::printf("parse and render median %.3f ms\n", parseAndRender / 1e6);
    std::printf("ratio %.2f\n", parseAndRender / split);
    return 0;
}
