#pragma once

#include "LocalizedError.h"

// A part of the program's installation that is missing, damaged or of another build: no
// connection, device or setting of the user's can fix it, so the text says what can.
class InstallationError : public LocalizedError {
public:
    enum Kind {
        missing,       // a file of the program's own is not there (or a link to nothing)
        damaged,       // there, but not a whole file the program can use
        otherBuild,    // whole, but of another build: the program was updated while it ran
        systemLibrary, // a system library it opens at first use is missing or incomplete
    };

    // `detail` says for whoever debugs what exactly was wrong; it never reaches the user.
    InstallationError(Kind kind, QString path, QString detail = {});
    // A system library's failure, with the text that names it, its package and what stops working.
    explicit InstallationError(QString text);

    Kind kind() const { return m_kind; }
    QString path() const { return m_path; }
    QString detail() const { return m_detail; }
    QString localizedDescription() const override;

private:
    Kind m_kind;
    QString m_path;
    QString m_detail;
    QString m_text;
};
