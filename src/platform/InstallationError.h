#pragma once

#include "LocalizedError.h"

// A file of the program's own installation that is missing, damaged or of another build: no
// connection, device or setting of the user's can fix it, so the text says what can.
class InstallationError : public LocalizedError {
public:
    enum Kind {
        missing,    // not there (or a link to nothing)
        damaged,    // there, but not a whole file the program can use
        otherBuild, // whole, but of another build: the program was updated while it ran
    };

    // `detail` says for whoever debugs what exactly was wrong; it never reaches the user.
    InstallationError(Kind kind, QString path, QString detail = {});

    Kind kind() const { return m_kind; }
    QString path() const { return m_path; }
    QString detail() const { return m_detail; }
    QString localizedDescription() const override;

private:
    Kind m_kind;
    QString m_path;
    QString m_detail;
};
