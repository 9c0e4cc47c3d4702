#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Shared by the fuzz targets: invariant checks that stop the run, and the few helpers every
// target needs to turn raw bytes into inputs.
namespace Fuzz {

[[noreturn]] inline void violated(const char *condition, const char *file, int line) {
    std::fprintf(stderr, "%s:%d: invariant violated: %s\n", file, line, condition);
    std::abort();
}

// The application object for targets that need an event loop or sockets; made once and kept
// for the whole run.
inline void ensureApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// The result of `work`, which must not throw: a value that was read once must read again.
template <typename Work>
auto mustSucceed(Work work, const char *what) {
    try {
        return work();
    } catch (...) {
        std::fprintf(stderr, "invariant violated: %s threw\n", what);
        std::abort();
    }
}

// A value that was read and written again reads back the same, and writes the same bytes:
// a save after a load loses and changes nothing. `read` turns bytes into a value (and may
// throw for other bytes), `write` a value into bytes.
template <typename Value, typename Read, typename Write>
void checkRoundTrip(const Value &value, Read read, Write write, const char *what) {
    const QByteArray written = write(value);
    const Value again = mustSucceed([&] { return read(written); }, what);
    if (!(again == value))
        violated(what, __FILE__, __LINE__);
    if (write(again) != written)
        violated(what, __FILE__, __LINE__);
}

// Reads an input front to back: a few bytes of choices, then the rest as data.
class Input {
public:
    Input(const uint8_t *data, size_t size)
        : m_data(reinterpret_cast<const char *>(data))
        , m_size(qsizetype(size)) {}

    // The next byte, 0 once the input is used up.
    quint8 byte() { return m_position < m_size ? quint8(m_data[m_position++]) : 0; }

    QByteArray rest() {
        const QByteArray result(m_data + m_position, m_size - m_position);
        m_position = m_size;
        return result;
    }

private:
    const char *m_data;
    qsizetype m_size;
    qsizetype m_position = 0;
};

} // namespace Fuzz

// Aborts when `condition` does not hold, in every build (assert() is compiled out of Release).
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            Fuzz::violated(#condition, __FILE__, __LINE__);                                        \
    } while (false)
