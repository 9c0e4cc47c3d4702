#pragma once

#include <sys/stat.h>

// Sets the process's file mode creation mask for the life of the object and puts back the one
// before, so that a test knows the mode a new file gets.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask)
        : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t m_old;
};
