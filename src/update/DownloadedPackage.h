#pragma once

#include <QString>

// A verified package in its private folder. The folder is removed when the object goes away,
// unless the package was handed on: a result that nobody takes (a dismissed dialog) leaves
// nothing behind.
class DownloadedPackage {
public:
    explicit DownloadedPackage(QString file)
        : m_file(std::move(file)) {}
    ~DownloadedPackage();
    DownloadedPackage(const DownloadedPackage &) = delete;
    DownloadedPackage &operator=(const DownloadedPackage &) = delete;

    QString file() const { return m_file; }
    QString folder() const;
    // The installer owns the package now: its folder stays.
    void keep() { m_kept = true; }

private:
    QString m_file;
    bool m_kept = false;
};
