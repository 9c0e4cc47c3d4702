/*
 * Turns failed file operations into Russian text and checks the wording at each stage. One table
 * feeds error numbers straight into SystemError, with and without a path. A second group provokes
 * real failures on disk through AtomicFile and RegularFile and expects the same sentences around
 * the real path. A third joins two pieces of text with LocalizedError::compose and looks at
 * capital letters. Slots ending in `_data` fill a table, and QtTest then runs the slot of the same
 * name once per row, so the two must agree on column names and types.
 */
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "platform/AtomicFile.h"
#include "platform/LocalizedError.h"
#include "platform/RegularFile.h"

#include <QtTest>

#include <cerrno>
#include <sys/stat.h>

class SystemErrorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    // The errors a user meets with files are told in Russian, naming the path.
    void descriptions_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("withPath");
        QTest::addColumn<QString>("withoutPath");
        // Values are streamed in the order of the columns above: code, text with path, text
        // without path. The literals are UTF-8 bytes, so they go through fromUtf8 before they are
        // compared as QString.
        auto row = [](const char *name, int code, const char *withPath, const char *withoutPath) {
            QTest::newRow(name) << code << QString::fromUtf8(withPath)
                                << QString::fromUtf8(withoutPath);
        };
        // A full disk and an exhausted quota (the next row) are different error numbers, but they
        // give one text, because for the user both mean that there is no room.
        row("ENOSPC", ENOSPC, "Недостаточно места на диске для «/тест/Встреча 1.md».",
            "Недостаточно места на диске.");
        row("EDQUOT", EDQUOT, "Недостаточно места на диске для «/тест/Встреча 1.md».",
            "Недостаточно места на диске.");
        row("EACCES", EACCES, "Нет прав доступа к «/тест/Встреча 1.md».", "Нет прав доступа.");
        row("EPERM", EPERM, "Нет прав доступа к «/тест/Встреча 1.md».", "Нет прав доступа.");
        row("EROFS", EROFS, "«/тест/Встреча 1.md» находится на диске, доступном только для чтения.",
            "Диск доступен только для чтения.");
        row("ENOENT", ENOENT, "Не удалось найти «/тест/Встреча 1.md».",
            "Файл или папка не найдены.");
        row("EEXIST", EEXIST, "«/тест/Встреча 1.md» уже существует.",
            "Файл или папка уже существует.");
        row("ENAMETOOLONG", ENAMETOOLONG, "Слишком длинное имя: «/тест/Встреча 1.md».",
            "Слишком длинное имя файла.");
        row("EIO", EIO, "Ошибка ввода-вывода при обращении к «/тест/Встреча 1.md».",
            "Ошибка ввода-вывода.");
        row("EMLINK", EMLINK, "Слишком много ссылок на «/тест/Встреча 1.md».",
            "Слишком много ссылок.");
        row("ENOTDIR", ENOTDIR, "Путь «/тест/Встреча 1.md» проходит через файл, а не папку.",
            "Часть пути не является папкой.");
        row("EISDIR", EISDIR, "«/тест/Встреча 1.md» — это папка, а не файл.",
            "Указана папка, а не файл.");
        row("ELOOP", ELOOP, "Путь «/тест/Встреча 1.md» проходит через символическую ссылку.",
            "Путь проходит через символическую ссылку.");
        row("EINVAL", EINVAL, "Недопустимая операция с «/тест/Встреча 1.md».",
            "Недопустимая операция.");
        row("EBUSY", EBUSY, "«/тест/Встреча 1.md» занят системой или другой программой.",
            "Ресурс занят системой или другой программой.");
        row("ETXTBSY", ETXTBSY,
            "Файл «/тест/Встреча 1.md» сейчас выполняется и не может быть изменён.",
            "Файл сейчас выполняется и не может быть изменён.");
        row("EFBIG", EFBIG, "Файл «/тест/Встреча 1.md» слишком большой.", "Файл слишком большой.");
        row("EXDEV", EXDEV,
            "«/тест/Встреча 1.md» находится на другом диске: переместить туда нельзя.",
            "Перемещение между дисками невозможно.");
        row("ENXIO", ENXIO, "Устройство для «/тест/Встреча 1.md» недоступно.",
            "Устройство недоступно.");
        row("ESTALE", ESTALE, "«/тест/Встреча 1.md» больше недоступен на сетевом диске.",
            "Файл на сетевом диске больше недоступен.");
        row("EAGAIN", EAGAIN, "«/тест/Встреча 1.md» временно недоступен. Попробуйте ещё раз.",
            "Ресурс временно недоступен. Попробуйте ещё раз.");
        // Anything else is a system error with its number, in Russian too.
        row("other", EOPNOTSUPP,
            qUtf8Printable(
                QStringLiteral("Системная ошибка %1 при обращении к «/тест/Встреча 1.md».")
                    .arg(EOPNOTSUPP)),
            qUtf8Printable(QStringLiteral("Системная ошибка %1.").arg(EOPNOTSUPP)));
    }
    void descriptions() {
        QFETCH(int, code);
        QFETCH(QString, withPath);
        QFETCH(QString, withoutPath);
        // The path holds Cyrillic letters and a space, so a path that is lost, escaped or wrongly
        // encoded on its way into the sentence shows up in each row.
        const SystemError error(code, QStringLiteral("/тест/Встреча 1.md"));
        QCOMPARE(error.localizedDescription(), withPath);
        QCOMPARE(error.code(), code);
        // Without a path the sentence is worded anew and not merely cut: EROFS speaks of the
        // file's disk with a path and of the disk alone without one.
        QCOMPARE(SystemError(code).localizedDescription(), withoutPath);
        // what() must carry the full text in UTF-8. Decoding it as UTF-8 here, not as the locale's
        // encoding, keeps the check independent of the machine's locale.
        QCOMPARE(QString::fromUtf8(error.what()), withPath);
    }

    void platformTextsStandAsTheyAre() {
        // A ready text wins over the error table, and the path is not worked into it. It stays
        // available through path() for callers that need it.
        const SystemError error =
            SystemError::withText(QStringLiteral("Текст платформы"), QStringLiteral("/a"));
        QCOMPARE(error.localizedDescription(), QStringLiteral("Текст платформы"));
        QCOMPARE(error.path(), QStringLiteral("/a"));
    }

    // Real failures of a write: the text names the file the user chose.
    void realFailures() {
        TempFolder dir;
        // A folder already stands under the file's name, so the write has to end in the EISDIR
        // sentence.
        const QString occupied = dir.mkdir(QStringLiteral("Отчёт.md"));
        // The parent folder «нет» is not created, so the write fails with ENOENT. The message must
        // still name the whole path that was asked for, not the missing parent.
        const QString vanished = dir.filePath(QStringLiteral("нет/Отчёт.md"));
        // Gives the failure's text, or "written" when nothing was thrown. A write that wrongly
        // succeeds thus appears as a readable mismatch in the comparison. An exception of another
        // type passes through and fails the test.
        auto failure = [](const QString &path) {
            try {
                AtomicFile::write(path, "text");
            } catch (const LocalizedError &error) {
                return error.localizedDescription();
            }
            return QStringLiteral("written");
        };
        QCOMPARE(failure(occupied), QStringLiteral("«%1» — это папка, а не файл.").arg(occupied));
        QCOMPARE(failure(vanished), QStringLiteral("Не удалось найти «%1».").arg(vanished));
        // A name that stands for a FIFO is refused in Russian as well.
        const QString fifo = dir.filePath(QStringLiteral("Канал.md"));
        // mkfifo returns 0 on success, so the comparison stops the test when the FIFO could not be
        // made. No process has it open for writing: an ordinary blocking open for reading would
        // wait forever, so the refusal has to come without such a wait.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        try {
            RegularFile::read(fifo, 1024);
            QFAIL("a FIFO was read");
        } catch (const SystemError &error) {
            // This is the sentence of the EINVAL row above, now with a real path in it.
            QCOMPARE(error.localizedDescription(),
                     QStringLiteral("Недопустимая операция с «%1».").arg(fifo));
        }
    }

    // A message put together from a fixed text and another's text starts each of its
    // sentences with a capital letter, whatever a tool or a server wrote; a name or a path
    // at a part's start is never changed.
    void composedMessages_data() {
        // The prefix brings its own trailing space. The expected messages are plain concatenations
        // apart from capitals, so compose adds no separator.
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("message");
        // Only the first letter of the detail is raised, "moov" to "Moov"; the words after it keep
        // their case.
        QTest::newRow("tool output") << "Не удалось прочитать или преобразовать запись. "
                                     << "moov atom not found"
                                     << "Не удалось прочитать или преобразовать запись. Moov atom "
                                        "not found";
        // Both parts start in lower case and both are raised, so the rule covers the start of the
        // prefix as well as the seam.
        QTest::newRow("lower-case prefix and detail")
            << "не удалось создать группу. "
            << "не удалось найти «/tmp/x»."
            << "Не удалось создать группу. Не удалось найти «/tmp/x».";
        // An empty prefix leaves the detail alone. Its first character is a quotation mark, and
        // the letter behind it stays small: the rule looks at the first character, not at the
        // first letter it can find.
        QTest::newRow("quoted name") << ""
                                     << "«файл» не найден."
                                     << "«файл» не найден.";
        QTest::newRow("path in quotes") << "Не удалось изменить запись. "
                                        << "«/tmp/x» — это папка, а не файл."
                                        << "Не удалось изменить запись. «/tmp/x» — это папка, а "
                                           "не файл.";
        // The first character is "/", so "home" is left as it is. Raising it would name a
        // different path on a case-sensitive file system.
        QTest::newRow("path first") << "Не удалось прочитать или преобразовать запись. "
                                    << "/home/a/talk.mp4: Invalid data"
                                    << "Не удалось прочитать или преобразовать запись. "
                                       "/home/a/talk.mp4: Invalid data";
        QTest::newRow("already capital") << "Ошибка. "
                                         << "Нет прав доступа."
                                         << "Ошибка. Нет прав доступа.";
        QTest::newRow("digits first") << "Ошибка. "
                                      << "404 not found"
                                      << "Ошибка. 404 not found";
        // An empty detail has no first character to look at; the result is the prefix unchanged.
        QTest::newRow("empty detail") << "Не удалось."
                                      << ""
                                      << "Не удалось.";
    }

    void composedMessages() {
        QFETCH(QString, prefix);
        QFETCH(QString, detail);
        QFETCH(QString, message);
        QCOMPARE(LocalizedError::compose(prefix, detail), message);
    }
};

QTEST_GUILESS_MAIN(SystemErrorTest)
#include "tst_systemerror.moc"
