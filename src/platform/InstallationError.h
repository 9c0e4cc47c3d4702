#pragma once

#include "LocalizedError.h"

#include <cerrno>

// A part of the program's installation that is missing, damaged or of another build: no
// connection, device or setting of the user's can fix it, so the text says what can. Or one that
// could not be opened for a passing reason, which the text names: the next try may succeed.
class InstallationError : public LocalizedError {
public:
    enum Kind {
        missing,       // a file of the program's own is not there (or a link to nothing)
        damaged,       // there, but not a whole file the program can use
        otherBuild,    // whole, but of another build: the program was updated while it ran
        systemLibrary, // a system library it or a module of it needs is missing or incomplete
        momentary,     // whole, but not opened for a passing reason: too many open files, say
    };

    // `detail` says for whoever debugs what exactly was wrong; it never reaches the user.
    InstallationError(Kind kind, QString path, QString detail = {});
    // A system library's failure, with the text that names it, its package and what stops working.
    explicit InstallationError(QString text);
    // The file at `path` could not be opened for the passing reason `code` (an errno).
    static InstallationError momentaryFailure(int code, QString path, QString detail = {});
    // The errno values that are a passing state of the process or the system rather than a
    // verdict on the file: the next try may succeed.
    static constexpr int momentaryCodes[] = {EMFILE, ENFILE, ENOMEM, ENOBUFS, EAGAIN, EINTR, EIO};
    static bool isMomentary(int code);

    Kind kind() const { return m_kind; }
    QString path() const { return m_path; }
    QString detail() const { return m_detail; }
    QString localizedDescription() const override;

private:
    Kind m_kind;
    QString m_path;
    QString m_detail;
    QString m_text;
    int m_code = 0;
};
