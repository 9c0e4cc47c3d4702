/*
 * Produces the Russian texts for operating system errors and joins two texts into one message.
 * SystemError chooses its text once, at construction, by searching a table of errno values; a code
 * outside the table gets a text with its number. For any LocalizedError, what() is derived from
 * the virtual localizedDescription, so a subclass supplies only that text.
 */
#include "LocalizedError.h"

#include <cerrno>

namespace {

// The first entry with a matching code wins. withPath must contain %1, because describe fills it
// in with arg.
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
    {EINVAL, u"Недопустимая операция с «%1».", u"Недопустимая операция."},
    {EBUSY, u"«%1» занят системой или другой программой.",
     u"Ресурс занят системой или другой программой."},
    {ETXTBSY, u"Файл «%1» сейчас выполняется и не может быть изменён.",
     u"Файл сейчас выполняется и не может быть изменён."},
    {EFBIG, u"Файл «%1» слишком большой.", u"Файл слишком большой."},
    {EXDEV, u"«%1» находится на другом диске: переместить туда нельзя.",
     u"Перемещение между дисками невозможно."},
    {ENXIO, u"Устройство для «%1» недоступно.", u"Устройство недоступно."},
    {ESTALE, u"«%1» больше недоступен на сетевом диске.",
     u"Файл на сетевом диске больше недоступен."},
    {EAGAIN, u"«%1» временно недоступен. Попробуйте ещё раз.",
     u"Ресурс временно недоступен. Попробуйте ещё раз."},
    {EMFILE, u"Слишком много открытых файлов, чтобы открыть «%1».",
     u"Слишком много открытых файлов."},
    {ENFILE, u"В системе открыто слишком много файлов, чтобы открыть «%1».",
     u"В системе открыто слишком много файлов."},
    {ENOMEM, u"Недостаточно памяти для «%1».", u"Недостаточно памяти."},
    {ENOBUFS, u"Недостаточно памяти для «%1».", u"Недостаточно памяти."},
    {EINTR, u"Работа с «%1» прервана.", u"Операция прервана."},
};

} // namespace

// The prefix "Ошибка. " and the detail "нет связи" give "Ошибка. Нет связи". An empty detail puts
// the second start at the end of the message, where the bounds tests stop it.
QString LocalizedError::compose(const QString &prefix, const QString &detail) {
    QString message = prefix + detail;
    // Each part's first letter, when the part starts with one: a part that starts with a quote,
    // a path or a number is left as it is, so that no name inside it changes.
    for (qsizetype start : {qsizetype(0), prefix.size()}) {
        // Replacing one QChar with another keeps the length, so the second start, taken from the
        // prefix, still fits. With an empty prefix both passes reach the same letter.
        qsizetype i = start;
        while (i < message.size() && message[i].isSpace())
            ++i;
        if (i < message.size() && message[i].isLower())
            message[i] = message[i].toUpper();
    }
    return message;
}

// The pointer refers to m_what, so it is good only until the next what() on this object or its
// destruction. Two threads must not call this on one object at once, as each call rewrites that
// string. An exception while building the text would end the program, because the function is
// noexcept.
const char *LocalizedError::what() const noexcept {
    m_what = localizedDescription().toStdString();
    return m_what.c_str();
}

// describe reads the members, not the parameters, because path has been moved from by then. This
// relies on m_code and m_path being declared before m_text.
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
    // The system's own text would be English on most desktops; the number still tells
    // whoever helps the user what happened.
    if (path.isEmpty())
        return QStringLiteral("Системная ошибка %1.").arg(code);
    // The number goes in first, so a path that itself contains %1 or %2 is inserted last and not
    // taken for a placeholder.
    return QStringLiteral("Системная ошибка %1 при обращении к «%2».").arg(code).arg(path);
}

SystemError SystemError::withText(QString text, QString path) {
    // Code 0 has no table entry, so the constructor makes a generic text, which the next line
    // replaces.
    SystemError error(0, std::move(path));
    error.m_text = std::move(text);
    return error;
}

QString SystemError::localizedDescription() const {
    return m_text;
}
