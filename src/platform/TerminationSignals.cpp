#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};

// The handler's pipe. It stays open for the whole run: a handler may still be writing to it
// when the handlers are put back, and a closed end could by then be another file's.
struct Pipe {
    int readEnd = -1;
    std::atomic_int writeEnd = -1;
};

Pipe &thePipe() {
    static Pipe *instance = [] {
        auto *pipe = new Pipe;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            pipe->readEnd = ends[0];
            pipe->writeEnd = ends[1];
        }
        return pipe;
    }();
    return *instance;
}

static_assert(std::atomic_int::is_always_lock_free, "the signal handler reads it");

void handle(int signal) {
    // Only async-signal-safe calls here; errno belongs to the code that was interrupted.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    const int fd = thePipe().writeEnd.load();
    if (fd >= 0) [[maybe_unused]]
        const ssize_t written = ::write(fd, &number, 1); // pipe full: dropped
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent) {
    const Pipe &pipe = thePipe();
    if (pipe.readEnd < 0) {
        qWarning("Termination signals end the program at once: no pipe for them (%s).",
                 std::strerror(errno));
        return;
    }
    // Signals that came before are not this run's concern.
    unsigned char stale[64];
    while (::read(pipe.readEnd, stale, sizeof stale) > 0) {
    }
    m_notifier = new QSocketNotifier(pipe.readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    struct sigaction action = {};
    action.sa_handler = handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        ::sigaction(handled[i], &action, &m_previous[i]);
}

TerminationSignals::~TerminationSignals() {
    if (!m_notifier)
        return;
    for (int i = 0; i < 3; ++i)
        ::sigaction(handled[i], &m_previous[i], nullptr);
}

void TerminationSignals::readPipe() {
    unsigned char numbers[16];
    ssize_t count;
    while ((count = ::read(thePipe().readEnd, numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            emit received(numbers[i]);
    }
}
