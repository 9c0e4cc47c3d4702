#pragma once

#include <QString>
#include <QtGlobal>

namespace CRMUpdate {

// A release description that passed the signature check and every field rule. Only
// CRMUpdate::verifyManifest() makes them from server data.
struct Release {
    struct Package {
        qint64 size = 0; // exact byte length, 1 to 2^31
        QString sha256;  // 64 lower-case hexadecimal characters
    };

    qint64 format = 0;
    QString version;      // canonical: three plain decimal numbers
    Package linuxPackage; // the "linux" entry of the description

    // "Corvane-CRM-<version>-linux.deb"
    QString filename() const;
};

} // namespace CRMUpdate
