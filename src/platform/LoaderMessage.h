#pragma once

#include <QByteArray>
#include <QString>

// What the dynamic loader said (dlerror()) of an object it did not load: "<object>: <what>[: <the
// system's text for errno>]", in the language of the user's locale. <object> is the name asked
// for, or the file of the library at fault.
class LoaderMessage {
public:
    // The loader's last message of this thread, taken (and so cleared) now.
    static LoaderMessage take();
    explicit LoaderMessage(QByteArray text);

    QByteArray object() const;
    // The loader found no file of that name wherever it looked.
    bool notFound() const;
    // The passing errno (InstallationError::momentaryCodes) it ends with, or 0: the file was
    // not judged.
    int momentaryCode() const;
    QString text() const { return QString::fromLocal8Bit(m_text); }

private:
    QByteArray m_text;
};
