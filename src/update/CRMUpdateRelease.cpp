/*
 * Derives the package's file name from the version; download() uses it both in the address and on
 * disk.
 */
#include "CRMUpdateRelease.h"

namespace CRMUpdate {

QString Release::filename() const {
    return QStringLiteral("Corvane-CRM-") + version + QStringLiteral("-linux.deb");
}

} // namespace CRMUpdate
