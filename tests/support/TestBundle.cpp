/*
 * Builds a temporary bundle tree, links the program's modules into it and makes it the bundle root
 * until the object is destroyed.
 */
#include "TestBundle.h"

#include "TestEnvironment.h"
#include "platform/BundleLocations.h"

#include <QFile>

#include <stdexcept>

TestBundle::TestBundle() {
    m_folder.mkdir(QStringLiteral("libexec/corvane-crm"));
    m_folder.mkdir(QStringLiteral("share/corvane-crm"));
    TestEnvironment::linkProgramModules(m_folder.path());
    BundleLocations::setRootForTesting(m_folder.path());
}

TestBundle::~TestBundle() {
    // This sets the build folder, not the root that was active before, so a nested bundle would
    // take the root away from the outer one.
    BundleLocations::setRootForTesting(TestEnvironment::buildDir());
}

QString TestBundle::libexecDir() const {
    return m_folder.filePath(QStringLiteral("libexec/corvane-crm"));
}

QString TestBundle::resourceDir() const {
    return m_folder.filePath(QStringLiteral("share/corvane-crm"));
}

QString TestBundle::linkTool(const QString &name, const QString &target) const {
    const QString link = libexecDir() + u'/' + name;
    // An existing file is not replaced: linking the same name twice throws.
    if (!QFile::link(target, link))
        throw std::runtime_error("cannot link a tool into the test bundle");
    return link;
}
