/*
 * Splits a place into a base folder and a relative part and turns the pair into directory handles.
 * openParent() and openFolder() start from the handle base() supplies and descend from it, so the
 * relative part is resolved against that handle rather than as one long path. The openers rethrow
 * a SystemError with its code kept and the place's full path in it.
 */
#include "BeneathPath.h"

#include "LocalizedError.h"

namespace {
// Without this "a/b/" would have an empty last component. A lone "/" is kept.
QString withoutTrailingSlashes(QString path) {
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}
} // namespace

BeneathPath::BeneathPath(const QString &path) {
    const QString clean = withoutTrailingSlashes(path);
    const qsizetype slash = clean.lastIndexOf(u'/');
    if (slash < 0) {
        m_relative = clean; // relative to the working folder
    } else {
        // "/etc" gives base "/" and relative "etc"; "/" itself gives base "/" and an empty
        // relative part.
        m_basePath = slash == 0 ? QStringLiteral("/") : clean.left(slash);
        m_relative = clean.mid(slash + 1);
    }
}

BeneathPath::BeneathPath(QString base, QString relative)
    : m_basePath(std::move(base))
    , m_relative(std::move(relative)) {}

// m_basePath is declared before m_base, so the path is read before the handle is moved from.
BeneathPath::BeneathPath(DirectoryHandle base, QString relative)
    : m_basePath(base.path())
    , m_base(std::move(base))
    , m_relative(std::move(relative)) {}

QString BeneathPath::path() const {
    if (m_basePath.isEmpty())
        return m_relative;
    if (m_relative.isEmpty())
        return m_basePath;
    // Base "/" already ends in a slash: adding another would turn "/etc" into "//etc".
    return m_basePath.endsWith(u'/') ? m_basePath + m_relative : m_basePath + u'/' + m_relative;
}

QString BeneathPath::name() const {
    // With no slash lastIndexOf() gives -1, so the whole string is taken from 0.
    return m_relative.mid(m_relative.lastIndexOf(u'/') + 1);
}

BeneathPath BeneathPath::child(const QString &name) const {
    BeneathPath result = *this;
    result.m_relative = m_relative.isEmpty() ? name : m_relative + u'/' + name;
    return result;
}

DirectoryHandle BeneathPath::base() const {
    if (m_base)
        return *m_base;
    return DirectoryHandle::open(m_basePath.isEmpty() ? QStringLiteral(".") : m_basePath);
}

QString BeneathPath::parentRelative() const {
    const qsizetype slash = m_relative.lastIndexOf(u'/');
    return slash < 0 ? QString() : m_relative.left(slash);
}

// A folder on the way that cannot be entered is reported against the item itself, as the
// path-based calls do.
DirectoryHandle BeneathPath::openParent() const {
    try {
        return base().folder(parentRelative());
    } catch (const SystemError &error) {
        throw SystemError(error.code(), path());
    }
}

DirectoryHandle BeneathPath::openFolder() const {
    try {
        return base().folder(m_relative);
    } catch (const SystemError &error) {
        throw SystemError(error.code(), path());
    }
}

DirectoryHandle BeneathPath::openBase() const {
    try {
        return base();
    } catch (const SystemError &error) {
        throw SystemError(error.code(), path());
    }
}
