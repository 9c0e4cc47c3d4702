#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// An X server of the test's own (Xvfb, local sockets only), for what the offscreen platform
// lacks, such as the desktop's session manager: a child process given environment() runs on the
// xcb platform on it. The server ends with this object, and with the test program however that
// ends.
class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    bool start();
    QString errorString() const { return m_error; }
    // DISPLAY and the platform for a child process.
    QProcessEnvironment environment() const;

private:
    QProcess m_process;
    QString m_display;
    QString m_error;
};
