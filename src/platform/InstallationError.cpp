/*
 * Builds the Russian text for a failure of the program's own files or of a system library, from
 * the kind and the fields that kind fills. File errors insert the path into a fixed sentence, a
 * system library's error returns the text it was given, and a momentary one is composed from the
 * errno's description.
 */
#include "InstallationError.h"

#include <algorithm>
#include <iterator>

InstallationError::InstallationError(Kind kind, QString path, QString detail)
    : m_kind(kind)
    , m_path(std::move(path))
    , m_detail(std::move(detail)) {}

InstallationError::InstallationError(QString text)
    : m_kind(systemLibrary)
    , m_text(std::move(text)) {}

InstallationError InstallationError::momentaryFailure(int code, QString path, QString detail) {
    InstallationError error(momentary, std::move(path), std::move(detail));
    // The constructor leaves the code at 0, and a momentary error without its errno would be
    // described as system error 0.
    error.m_code = code;
    return error;
}

bool InstallationError::isMomentary(int code) {
    return std::find(std::begin(momentaryCodes), std::end(momentaryCodes), code) !=
           std::end(momentaryCodes);
}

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
    case momentary: {
        const QString text =
            compose(QStringLiteral("Не удалось открыть файл программы «%1». ").arg(m_path),
                    SystemError::describe(m_code, {}));
        const QString again = QStringLiteral("Попробуйте ещё раз.");
        // The description of EAGAIN already ends with this request, so it is not added a second
        // time.
        return text.endsWith(again) ? text : text + u' ' + again;
    }
    }
    return {};
}
