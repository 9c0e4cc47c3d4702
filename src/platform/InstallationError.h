#pragma once

#include "LocalizedError.h"

// A part of the program's installation that is missing or damaged: only repairing the
// installation helps, so the text says what to install and what does not work meanwhile.
class InstallationError : public LocalizedError {
public:
    explicit InstallationError(QString text)
        : m_text(std::move(text)) {}

    QString localizedDescription() const override { return m_text; }

private:
    QString m_text;
};
