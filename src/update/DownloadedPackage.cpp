/*
 * Removes the package's whole folder on destruction, unless keep() was called or the path is
 * empty.
 */
#include "DownloadedPackage.h"

#include "platform/ScratchFolder.h"

#include <QFileInfo>

DownloadedPackage::~DownloadedPackage() {
    if (!m_kept && !m_file.isEmpty())
        ScratchFolder::removeTree(folder());
}

QString DownloadedPackage::folder() const {
    return QFileInfo(m_file).absolutePath();
}
