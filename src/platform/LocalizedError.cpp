#include "LocalizedError.h"

#include <cerrno>
#include <cstring>
#include <string.h>

namespace {

struct Description {
    int code;
    const char16_t *withPath; // %1: the path
    const char16_t *withoutPath;
};

// What a user can act on, in their language; the system's own texts are English on most
// desktops.
constexpr Description descriptions[] = {
    {ENOSPC, u"Недостаточно места на диске для «%1».", u"Недостаточно места на диске."},
    {EDQUOT, u"Недостаточно места на диске для «%1».", u"Недостаточно места на диске."},
    {EACCES, u"Нет прав доступа к «%1».", u"Нет прав доступа."},
    {EPERM, u"Нет прав доступа к «%1».", u"Нет прав доступа."},
    {EROFS, u"«%1» находится на диске, доступном только для чтения.",
     u"Диск доступен только для чтения."},
    {ENOENT, u"Не удалось найти «%1».", u"Файл или папка не найдены."},
    {EEXIST, u"«%1» уже существует.", u"Файл или папка уже существует."},
    {ENAMETOOLONG, u"Слишком длинное имя: «%1».", u"Слишком длинное имя файла."},
    {EIO, u"Ошибка ввода-вывода при обращении к «%1».", u"Ошибка ввода-вывода."},
    {EMLINK, u"Слишком много ссылок на «%1».", u"Слишком много ссылок."},
    {ENOTDIR, u"Путь «%1» проходит через файл, а не папку.", u"Часть пути не является папкой."},
    {EISDIR, u"«%1» — это папка, а не файл.", u"Указана папка, а не файл."},
    {ELOOP, u"Путь «%1» проходит через символическую ссылку.",
     u"Путь проходит через символическую ссылку."},
};

} // namespace

QString LocalizedError::compose(const QString &prefix, const QString &detail) {
    QString message = prefix + detail;
    // The first letter of each part; quotes and the like before it stay as they are.
    for (qsizetype start : {qsizetype(0), prefix.size()}) {
        for (qsizetype i = start; i < message.size(); ++i) {
            if (message[i].isLetter()) {
                message[i] = message[i].toUpper();
                break;
            }
            if (!message[i].isPunct() && !message[i].isSpace())
                break;
        }
    }
    return message;
}

const char *LocalizedError::what() const noexcept {
    m_what = localizedDescription().toStdString();
    return m_what.c_str();
}

SystemError::SystemError(int code, QString path)
    : m_code(code)
    , m_path(std::move(path))
    , m_text(describe(m_code, m_path)) {}

QString SystemError::describe(int code, const QString &path) {
    for (const Description &description : descriptions) {
        if (description.code != code)
            continue;
        if (path.isEmpty())
            return QString::fromUtf16(description.withoutPath);
        return QString::fromUtf16(description.withPath).arg(path);
    }
    char buffer[256];
    const QString text = QString::fromLocal8Bit(::strerror_r(code, buffer, sizeof buffer));
    return path.isEmpty() ? text : text + QStringLiteral(" («%1»)").arg(path);
}

SystemError SystemError::withText(QString text, QString path) {
    SystemError error(0, std::move(path));
    error.m_text = std::move(text);
    return error;
}

QString SystemError::localizedDescription() const {
    return m_text;
}
