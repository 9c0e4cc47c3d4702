#pragma once

#include <QString>

#include <exception>
#include <string>

// Base of every error the program reports to the user: each one carries a fixed
// Russian text, shown as it stands.
class LocalizedError : public std::exception {
public:
    virtual QString localizedDescription() const = 0;
    const char *what() const noexcept override;

    // A message made of a fixed text (ending in ". " where a sentence follows) and another
    // text, such as an error's description, a tool's output or a server's message: the second
    // starts a sentence, so a small first letter of either becomes a capital. A text that starts
    // with a quote, a path or a digit stays as it is: a name must never change.
    static QString compose(const QString &prefix, const QString &detail);

private:
    mutable std::string m_what;
};

// An error of the operating system (a file call, a process start): errno and the path it
// concerns. The errors that file work meets are described in Russian with the path; any other
// as a system error with its number and the path.
class SystemError : public LocalizedError {
public:
    SystemError(int code, QString path = {});
    // A platform error that has only a text (Qt reports many failures that way).
    static SystemError withText(QString text, QString path = {});

    int code() const { return m_code; }
    QString path() const { return m_path; }
    QString localizedDescription() const override;
    // The description of `code` concerning `path` (which may be empty).
    static QString describe(int code, const QString &path);

private:
    int m_code = 0;
    QString m_path;
    QString m_text;
};
