#pragma once

#include "platform/LocalizedError.h"

#include <QObject>

namespace CRMUpdate {

// What went wrong while checking for or fetching an update, each case with its fixed text.
// Errors of other kinds (transfer, decoding, file system) pass through the client unchanged.
class Failure : public LocalizedError {
    Q_GADGET

public:
    enum Kind {
        network,
        metadata,
        signature,
        package,
        installer, // raised by the dialog when the package cannot be handed on
    };
    Q_ENUM(Kind)

    explicit Failure(Kind kind)
        : m_kind(kind) {}

    Kind kind() const { return m_kind; }
    QString localizedDescription() const override { return text(m_kind); }
    static QString text(Kind kind);

    friend bool operator==(const Failure &a, const Failure &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

} // namespace CRMUpdate
