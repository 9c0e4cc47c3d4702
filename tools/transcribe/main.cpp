// Stand-in speech recognizer.
//
//   transcribe <input.pcm> <output.txt> [--diarize]
//
// Reads raw signed 16-bit little-endian mono samples at 16 kHz, finds the stretches of sound by
// loudness and writes one line per stretch, "[H:MM:SS] text", the text naming the stretch's
// dominant frequency in Russian words. With --diarize each line's text starts with a speaker
// number and a tab; speakers are numbered from 1 by clustering the frequencies. Prints
// "PROGRESS n" lines while it works. Finds its models in the working folder. Silence: prints
// "transcript-empty" and exits with 3. Bad input: a message and exit 1 (2 for bad arguments).

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

namespace {

// The frame constants below assume this rate: at 16000 samples a second, 320 samples last 20 ms
// and 20 frames last 0.4 s. Changing it alone would shift their durations.
constexpr int sampleRate = 16000;
constexpr size_t frameLength = 320;        // 20 ms
constexpr double loudnessThreshold = 0.01; // RMS, full scale 1.0 (-40 dBFS)
// Compared with the distance between two loud frame numbers, so at most 19 quiet frames can lie
// between them.
constexpr size_t bridgedGapFrames = 20;    // pauses under 0.4 s stay inside a stretch
// Also a precondition for dominantFrequency: 8 frames hold 2560 samples, so its transform has at
// least 2048 points.
constexpr size_t shortestFrames = 8;       // stretches under 0.16 s are clicks, not speech
constexpr double speakerTolerance = 1.08;  // frequencies within 8 % belong to one speaker

// A half-open range of frames; multiply by frameLength to get sample positions. findSegments fills
// the range, main stores the frequency, and speaker stays 0 unless assignSpeakers runs.
struct Segment {
    size_t firstFrame = 0;
    size_t endFrame = 0; // one past the last loud frame
    int frequency = 0;
    int speaker = 0;
};

void progress(int percent) {
    std::printf("PROGRESS %d\n", percent);
    // Stdout is normally block-buffered when piped, so without the flush a parent process would
    // see the lines only in a lump at the end.
    std::fflush(stdout);
}

// Ends the process through std::exit, which does not run destructors of the callers' local
// variables.
[[noreturn]] void fail(const std::string &message, int status = 1) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(status);
}

// The error_code overload turns a missing path into false instead of an exception. Opening the
// file then tests read permission; its contents are not examined.
bool readableFile(const char *name) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(name, error))
        return false;
    std::ifstream file(name, std::ios::binary);
    return file.good();
}

std::vector<int16_t> readSamples(const std::string &path) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        fail("Не удалось открыть входной файл " + path + ": " + std::strerror(errno));
    std::vector<unsigned char> bytes;
    unsigned char buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + count);
    const bool readError = std::ferror(file);
    // Saved before fclose, which may overwrite errno.
    const int error = errno;
    std::fclose(file);
    if (readError)
        fail("Не удалось прочитать входной файл " + path + ": " + std::strerror(error));
    // An empty file passes this test and yields no samples, which main later reports as an empty
    // transcript.
    if (bytes.size() % 2 != 0)
        fail("Входной файл не похож на 16-битный PCM: нечётное число байтов.");
    std::vector<int16_t> samples(bytes.size() / 2);
    // Assembling the value from bytes keeps the result independent of the host's byte order. Bytes
    // 00 80 give 32768, which the cast wraps to -32768.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return samples;
}

std::vector<Segment> findSegments(const std::vector<int16_t> &samples) {
    // A trailing partial frame, up to 319 samples, is ignored. With zero frames the loop never
    // runs, so the percentage below never divides by zero.
    const size_t frames = samples.size() / frameLength;
    std::vector<Segment> segments;
    bool open = false;
    size_t lastLoud = 0;
    int reported = 0;
    for (size_t f = 0; f < frames; ++f) {
        double energy = 0;
        for (size_t i = f * frameLength; i < (f + 1) * frameLength; ++i) {
            const double v = samples[i] / 32768.0;
            energy += v * v;
        }
        const bool loud = std::sqrt(energy / frameLength) >= loudnessThreshold;
        if (loud) {
            // With loud frames 10 and 30 the distance is 20 and the stretch grows to cover the
            // quiet frames between them; a loud frame at 31 instead would start a new one.
            if (open && f - lastLoud <= bridgedGapFrames) {
                segments.back().endFrame = f + 1;
            } else {
                segments.push_back(Segment{f, f + 1});
                open = true;
            }
            lastLoud = f;
        }
        // Analysis is the first 80 % of the work.
        const int percent = static_cast<int>((f + 1) * 80 / frames);
        // Reports only after a gain of at least 10 points, so long inputs do not flood the output.
        // Three frames give 26, 53 and 80.
        if (percent >= reported + 10) {
            reported = percent;
            progress(percent);
        }
    }
    // Length can be judged only after the loop, since a short stretch may still be extended by a
    // later loud frame.
    std::erase_if(segments,
                  [](const Segment &s) { return s.endFrame - s.firstFrame < shortestFrames; });
    return segments;
}

// In-place, unscaled radix-2 transform. The size must be a power of two; the missing scaling does
// not matter to a caller that only compares magnitudes.
void fft(std::vector<std::complex<double>> &a) {
    const size_t n = a.size();
    // Reorders the input by bit-reversed index, with j counting in reversed bits: for n = 8, i = 1
    // pairs with j = 4. Testing i < j swaps each pair once; otherwise the second visit would undo
    // the first.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Merges neighbouring transforms of half the length into ones of length len, until a single
    // one spans the array.
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// The strongest frequency of a stretch, from a Hann-windowed transform of up to one second taken
// from its middle, refined between bins and rounded to 10 Hz.
int dominantFrequency(const std::vector<int16_t> &samples, const Segment &segment) {
    const size_t first = segment.firstFrame * frameLength;
    const size_t length = (segment.endFrame - segment.firstFrame) * frameLength;
    size_t n = 1;
    // Picks the largest power of two that fits both the stretch and the cap: 2560 samples give
    // 2048, 16000 give 8192.
    while (n * 2 <= length && n * 2 <= 16384)
        n *= 2;
    const size_t offset = first + (length - n) / 2;
    std::vector<std::complex<double>> spectrum(n);
    for (size_t i = 0; i < n; ++i) {
        // Fading both ends to zero keeps a tone that does not fit a whole number of periods from
        // smearing across distant bins.
        const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (n - 1));
        spectrum[i] = samples[offset + i] / 32768.0 * window;
    }
    fft(spectrum);
    // Bin 0 is skipped because it holds the constant offset, and the upper half because it mirrors
    // the lower one for real input.
    size_t peak = 1;
    for (size_t k = 1; k < n / 2; ++k)
        if (std::abs(spectrum[k]) > std::abs(spectrum[peak]))
            peak = k;
    double shift = 0;
    // Fits a parabola through the peak and its neighbours. Magnitudes 8, 10, 6 give d = -6 and a
    // shift of about -0.17, towards the stronger left side. Peaks at the edge of the searched
    // range stay unrefined.
    if (peak > 1 && peak + 1 < n / 2) {
        const double a = std::abs(spectrum[peak - 1]);
        const double b = std::abs(spectrum[peak]);
        const double c = std::abs(spectrum[peak + 1]);
        const double d = a - 2 * b + c;
        if (d != 0)
            shift = 0.5 * (a - c) / d;
    }
    // With n = 8192 a bin is about 1.95 Hz wide, so peak 225 with no shift is 439.5 Hz and returns
    // 440. Results stay within 0 to 8000, inside russianNumber's range.
    const double hertz = (peak + shift) * sampleRate / static_cast<double>(n);
    return static_cast<int>(std::lround(hertz / 10.0)) * 10;
}

// 0 <= n < 1,000,000 in Russian words, masculine (as in "герц").
std::string russianNumber(int n) {
    static const char *units[] = {"",     "один",  "два",  "три",    "четыре",
                                  "пять", "шесть", "семь", "восемь", "девять"};
    static const char *teens[] = {"десять",       "одиннадцать", "двенадцать",  "тринадцать",
                                  "четырнадцать", "пятнадцать",  "шестнадцать", "семнадцать",
                                  "восемнадцать", "девятнадцать"};
    static const char *tens[] = {
        "",          "",           "двадцать",  "тридцать",    "сорок",
        "пятьдесят", "шестьдесят", "семьдесят", "восемьдесят", "девяносто"};
    static const char *hundreds[] = {"",        "сто",      "двести",  "триста",    "четыреста",
                                     "пятьсот", "шестьсот", "семьсот", "восемьсот", "девятьсот"};
    if (n == 0)
        return "ноль";
    std::vector<std::string> words;
    // Appends the words for 0 to 999, and nothing for 0. The feminine forms serve the count of
    // thousands, since "тысяча" is feminine.
    auto belowThousand = [&](int v, bool feminine) {
        if (v / 100)
            words.push_back(hundreds[v / 100]);
        v %= 100;
        if (v >= 10 && v < 20) {
            words.push_back(teens[v - 10]);
            // A teen word covers both remaining digits, so the tens and units must be skipped.
            return;
        }
        if (v / 10)
            words.push_back(tens[v / 10]);
        v %= 10;
        if (feminine && v == 1)
            words.push_back("одна");
        else if (feminine && v == 2)
            words.push_back("две");
        else if (v)
            words.push_back(units[v]);
    };
    if (const int thousands = n / 1000) {
        // A lone thousand is spoken without "одна": 1440 starts with "тысяча", while 21000 gives
        // "двадцать одна тысяча".
        if (thousands != 1)
            belowThousand(thousands, true);
        const int last = thousands % 100;
        // Tested before the last digit, because 12000 takes "тысяч" although 2000 takes "тысячи".
        if (last >= 11 && last <= 14)
            words.push_back("тысяч");
        else if (last % 10 == 1)
            words.push_back("тысяча");
        else if (last % 10 >= 2 && last % 10 <= 4)
            words.push_back("тысячи");
        else
            words.push_back("тысяч");
    }
    belowThousand(n % 1000, false);
    std::string text;
    for (const auto &word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// Speakers numbered from 1 in order of first appearance; frequencies within the tolerance of
// their sorted neighbour share a speaker.
void assignSpeakers(std::vector<Segment> &segments) {
    std::vector<int> frequencies;
    for (const auto &s : segments)
        frequencies.push_back(s.frequency);
    std::sort(frequencies.begin(), frequencies.end());
    std::vector<int> cluster(frequencies.size());
    for (size_t i = 1; i < frequencies.size(); ++i) {
        // Only neighbours are compared, so clusters can chain: 200, 210, 220 and 230 all join,
        // although 230 is 15 % above 200.
        const bool close = frequencies[i] <= frequencies[i - 1] * speakerTolerance;
        cluster[i] = cluster[i - 1] + (close ? 0 : 1);
    }
    // Maps a cluster to its speaker number, 0 meaning not yet assigned. The empty check guards
    // cluster.back().
    std::vector<int> number(frequencies.empty() ? 0 : cluster.back() + 1, 0);
    int next = 1;
    for (auto &s : segments) {
        // Finds the first of any equal frequencies; duplicates share a cluster, so any of them
        // would do.
        const auto at = std::lower_bound(frequencies.begin(), frequencies.end(), s.frequency);
        // Held by reference so the new number is remembered for later segments. Frequencies 440,
        // 220, 440 become speakers 1, 2, 1, although 220 sorts first.
        int &n = number[cluster[at - frequencies.begin()]];
        if (n == 0)
            n = next++;
        s.speaker = n;
    }
}

} // namespace

int main(int argc, char **argv) {
    const bool diarize = argc == 4 && std::strcmp(argv[3], "--diarize") == 0;
    if (argc != 3 && !diarize)
        fail("Использование: transcribe <input.pcm> <output.txt> [--diarize]", 2);
    const std::string input = argv[1];
    const std::string output = argv[2];

    // The models are looked up by name in the working folder.
    if (!readableFile("model.int8.onnx"))
        fail("Не найдена модель распознавания model.int8.onnx в рабочей папке.");
    if (diarize && (!readableFile("diarization-segmentation.onnx") ||
                    !readableFile("diarization-embedding.onnx")))
        fail("Не найдены модели разделения спикеров в рабочей папке.");

    progress(0);
    const std::vector<int16_t> samples = readSamples(input);
    std::vector<Segment> segments = findSegments(samples);
    // Returns before the output file is opened, so silence leaves an existing one untouched.
    if (segments.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "transcript-empty\n");
        return 3;
    }
    for (auto &segment : segments)
        segment.frequency = dominantFrequency(samples, segment);
    progress(90);
    if (diarize)
        assignSpeakers(segments);

    std::string text;
    for (const auto &segment : segments) {
        // Multiplying before dividing keeps precision, and the fraction is dropped: frame 182
        // starts at 3.64 s and is stamped as second 3.
        const long long second =
            static_cast<long long>(segment.firstFrame * frameLength / sampleRate);
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "[%lld:%02lld:%02lld] ", second / 3600, second / 60 % 60,
                      second % 60);
        text += stamp;
        if (diarize)
            text += std::to_string(segment.speaker) + "\t";
        text += "Тон " + russianNumber(segment.frequency) + " герц\n";
    }
    // Binary mode keeps line ends as a single "\n" on every platform.
    std::FILE *file = std::fopen(output.c_str(), "wb");
    if (!file)
        fail("Не удалось создать файл " + output + ": " + std::strerror(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int error = errno;
    // Buffered data may fail to reach the disk only on closing, so both results count. fclose
    // stands first so that the file is closed even after a failed write.
    if (std::fclose(file) != 0 || !written) {
        // Removes the incomplete file so that it cannot be taken for a finished transcript.
        std::remove(output.c_str());
        fail("Не удалось записать файл " + output + ": " + std::strerror(written ? errno : error));
    }
    progress(100);
    return 0;
}
