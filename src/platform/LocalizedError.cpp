#include "LocalizedError.h"

#include <cstring>

const char *LocalizedError::what() const noexcept
{
    m_what = localizedDescription().toStdString();
    return m_what.c_str();
}

SystemError::SystemError(int code, QString path)
    : m_code(code)
    , m_path(std::move(path))
    , m_text(QString::fromLocal8Bit(std::strerror(code)))
{
}

SystemError SystemError::withText(QString text, QString path)
{
    SystemError error(0, std::move(path));
    error.m_text = std::move(text);
    return error;
}

QString SystemError::localizedDescription() const
{
    return m_text;
}
