#pragma once

#include "TempFolder.h"

#include <QString>

// A private application bundle for one test: an empty tree of the installed shape
// (libexec/corvane-crm/, share/corvane-crm/) that BundleLocations points at while the object
// lives; afterwards it points at the build folder again. Place fake or real tools into
// libexecDir() (FakeTool, linkTool) and resources into resourceDir().
class TestBundle {
public:
    TestBundle();
    ~TestBundle();
    TestBundle(const TestBundle &) = delete;
    TestBundle &operator=(const TestBundle &) = delete;

    QString root() const { return m_folder.path(); }
    QString libexecDir() const;
    QString resourceDir() const;
    // A symbolic link libexec/corvane-crm/<name> -> `target` (e.g. the real /usr/bin/ffmpeg).
    QString linkTool(const QString &name, const QString &target) const;

private:
    TempFolder m_folder;
};
