#include "InstallationError.h"

InstallationError::InstallationError(Kind kind, QString path, QString detail)
    : m_kind(kind)
    , m_path(std::move(path))
    , m_detail(std::move(detail)) {}

InstallationError::InstallationError(QString text)
    : m_kind(systemLibrary)
    , m_text(std::move(text)) {}

QString InstallationError::localizedDescription() const {
    switch (m_kind) {
    case missing:
        return QStringLiteral("Установка программы повреждена: нет файла «%1». "
                              "Переустановите программу.")
            .arg(m_path);
    case damaged:
        return QStringLiteral("Установка программы повреждена: файл «%1» испорчен. "
                              "Переустановите программу.")
            .arg(m_path);
    case otherBuild:
        return QStringLiteral("Программа обновлена: перезапустите её. Если это сообщение "
                              "повторится, переустановите программу.");
    case systemLibrary:
        return m_text;
    }
    return {};
}
