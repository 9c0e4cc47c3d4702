// Parsing and rendering a long transcript against a plain split of the same text into lines,
// at 20,000 and 100,000 lines. Both measurements run on a fresh copy of the text, taken before
// the clock starts, and alternate run by run; what they build is freed after the clock stops.
// Freed memory stays with the process (no trimming, no separate mappings for large blocks), so
// that neither measurement pays for the kernel handing back pages that the other, or the
// generator, gave up: on a busy machine that cost alone made the split look 20 to 40 times
// slower than it is. Prints the medians per size and, as its last line, "ratio N": the larger of
// the two parse-and-render over split ratios. Goal: N at most 2.

#include "GeneratedTranscript.h"
#include "audio/SpeakerTranscript.h"

#include <QElapsedTimer>
#include <QStringList>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int runs = 31;

double median(std::vector<qint64> times) {
    std::sort(times.begin(), times.end());
    return double(times[times.size() / 2]);
}

// One timed call of `work` on a fresh copy of `text`; the result is dropped untimed.
template <typename Work>
qint64 timedOnFreshCopy(const QString &text, Work work) {
    const QString copy(text.constData(), text.size());
    QElapsedTimer timer;
    timer.start();
    auto result = work(copy);
    const qint64 elapsed = timer.nsecsElapsed();
    (void)result;
    return elapsed;
}

} // namespace

int main() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20); // the largest glibc takes
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const SpeakerTranscript::Names names{{1, QStringLiteral("Анна")}, {2, QStringLiteral("Борис")}};
    double worst = 0;
    for (const int lines : {20000, 100000}) {
        const QString text = GeneratedTranscript::text(lines);
        std::vector<qint64> split;
        std::vector<qint64> parseAndRender;
        for (int run = 0; run < runs; ++run) {
            split.push_back(
                timedOnFreshCopy(text, [](const QString &copy) { return copy.split(u'\n'); }));
            parseAndRender.push_back(timedOnFreshCopy(text, [&](const QString &copy) {
                const SpeakerTranscript transcript(copy);
                return std::make_pair(transcript, transcript.render(names, {}));
            }));
        }
        const double splitMedian = median(split);
        const double parseMedian = median(parseAndRender);
        const double ratio = parseMedian / splitMedian;
        worst = std::max(worst, ratio);
        std::printf("%d lines, %lld characters: split median %.3f ms, parse and render median "
                    "%.3f ms (%.2fx)\n",
                    lines, static_cast<long long>(text.size()), splitMedian / 1e6,
                    parseMedian / 1e6, ratio);
    }
    std::printf("ratio %.2f\n", worst);
    return 0;
}
