#include "OwnProcess.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "platform/BundleLocations.h"
#include "platform/InstallationError.h"
#include "platform/ProgramModule.h"

#include <QRandomGenerator>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Each case runs in a process of its own: a module, once loaded, stays loaded, and one that
// crashes the loader must fail its case rather than end the test program.
const char childVariable[] = "CRM_TEST_PROGRAM_MODULE_CASE";

QString built(const QString &name) {
    return TestEnvironment::buildDir() + QStringLiteral("/libexec/corvane-crm/") + name;
}

// The module `name` of this build with its note naming another build.
QByteArray ofAnotherBuild(const QString &name) {
    QByteArray bytes = TempFolder::read(built(name));
    const QByteArray noteName("Corvane CRM\0", 12);
    const qsizetype at = bytes.indexOf(noteName);
    if (at < 0 || bytes.indexOf(noteName, at + 1) >= 0)
        return {};
    // The first character of the build's identity, which follows the name.
    char &first = bytes[at + noteName.size()];
    first = first == '9' ? '8' : '9';
    return bytes;
}

// Puts a module of `shape` at `path`.
bool place(const QString &shape, const QString &name, const QString &path) {
    const QByteArray whole = TempFolder::read(built(name));
    if (whole.isEmpty())
        return false;
    QByteArray bytes;
    if (shape == u"missing")
        return true;
    if (shape == u"folder")
        return QDir().mkpath(path);
    if (shape == u"FIFO")
        return mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    if (shape == u"dangling link")
        return QFile::link(path + QStringLiteral(".gone"), path);
    if (shape == u"link")
        return QFile::link(built(name), path);
    if (shape == u"copy")
        bytes = whole;
    else if (shape == u"truncated")
        bytes = whole.left(whole.size() / 2);
    else if (shape == u"random bytes")
        for (int i = 0; i < 64 * 1024; ++i)
            bytes += char(QRandomGenerator::global()->bounded(256));
    else if (shape == u"other build")
        bytes = ofAnotherBuild(name);
    else if (shape != u"empty")
        return false;
    if (bytes.isEmpty() && shape != u"empty")
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Whether the process maps a file whose path starts with `prefix`.
bool mapsFilesUnder(const QString &prefix) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(QFile::encodeName(prefix));
}

QString expectedText(InstallationError::Kind kind, const QString &path) {
    switch (kind) {
    case InstallationError::missing:
        return QStringLiteral("Установка программы повреждена: нет файла «%1». "
                              "Переустановите программу.")
            .arg(path);
    case InstallationError::damaged:
        return QStringLiteral("Установка программы повреждена: файл «%1» испорчен. "
                              "Переустановите программу.")
            .arg(path);
    case InstallationError::otherBuild:
        return QStringLiteral("Программа обновлена: перезапустите её. Если это сообщение "
                              "повторится, переустановите программу.");
    case InstallationError::systemLibrary:
    case InstallationError::momentary:
        break;
    }
    return {};
}

// Descriptors taken until the process may open no more (under a limit lowered for the purpose),
// then `spare` of them given back; all given back and the limit restored when it goes.
class DescriptorsTaken {
public:
    explicit DescriptorsTaken(int spare) {
        getrlimit(RLIMIT_NOFILE, &m_limit);
        rlimit lower = m_limit;
        lower.rlim_cur = std::min<rlim_t>(lower.rlim_cur, 512);
        setrlimit(RLIMIT_NOFILE, &lower);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            m_taken.push_back(fd);
        m_exhausted = errno == EMFILE;
        for (; spare > 0 && !m_taken.empty(); --spare) {
            ::close(m_taken.back());
            m_taken.pop_back();
        }
    }
    ~DescriptorsTaken() {
        for (const int fd : m_taken)
            ::close(fd);
        setrlimit(RLIMIT_NOFILE, &m_limit);
    }
    bool exhausted() const { return m_exhausted; }

private:
    rlimit m_limit{};
    std::vector<int> m_taken;
    bool m_exhausted = false;
};

} // namespace

class ProgramModuleTest : public QObject {
    Q_OBJECT

private:
    // In the test program: runs the current case in a process of its own and returns it; in
    // that process: none, and the case runs here. `extra`: more of the child's environment.
    static std::optional<OwnProcess> runInChild(const QProcessEnvironment &extra = {}) {
        if (qEnvironmentVariableIsSet(childVariable))
            return std::nullopt;
        return OwnProcess::run(QString::fromLatin1(childVariable), QStringLiteral("1"), extra);
    }

    static void addModuleRows(const QStringList &shapes) {
        const QList<std::pair<QString, QByteArray>> modules{
            {QStringLiteral("https-transport.so"), "createHttpsTransport"},
            {QStringLiteral("clip-playback.so"), "createClipPlayback"},
        };
        for (const auto &[name, symbol] : modules)
            for (const QString &shape : shapes)
                QTest::addRow("%s, %s", qPrintable(name), qPrintable(shape))
                    << name << symbol << shape;
    }

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void refused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("symbol");
        QTest::addColumn<QString>("shape");
        addModuleRows({QStringLiteral("missing"), QStringLiteral("dangling link"),
                       QStringLiteral("empty"), QStringLiteral("truncated"),
                       QStringLiteral("random bytes"), QStringLiteral("folder"),
                       QStringLiteral("FIFO"), QStringLiteral("other build")});
    }
    // A module that is not a whole file of this build is refused with the text of its case,
    // before it is mapped (nothing of it runs), at every use, logged once; nothing hangs or
    // crashes.
    void refused() {
        QFETCH(QString, name);
        QFETCH(QByteArray, symbol);
        QFETCH(QString, shape);
        if (const std::optional<OwnProcess> child = runInChild()) {
            CRM_VERIFY_PASSED(*child);
            QCOMPARE(child->output.count("corvane.module: Refused the module"), 1);
            return;
        }
        const InstallationError::Kind kind =
            shape == u"missing" || shape == u"dangling link" ? InstallationError::missing
            : shape == u"other build"                        ? InstallationError::otherBuild
                                                             : InstallationError::damaged;
        TempFolder bundle;
        BundleLocations::setRootForTesting(bundle.path());
        const QString path = bundle.mkdir(QStringLiteral("libexec/corvane-crm")) + u'/' + name;
        QVERIFY(place(shape, name, path));
        for (int use = 0; use < 2; ++use) {
            try {
                ProgramModule::entry(name, symbol.constData());
                QFAIL("the module was opened");
            } catch (const InstallationError &error) {
                QCOMPARE(error.kind(), kind);
                QCOMPARE(error.localizedDescription(), expectedText(kind, path));
            }
        }
        QVERIFY(!mapsFilesUnder(bundle.path()));
    }

    void opened_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("symbol");
        QTest::addColumn<QString>("shape");
        addModuleRows({QStringLiteral("copy"), QStringLiteral("link")});
    }
    // A whole module of this build opens, also through a link (as a test's bundle has it).
    void opened() {
        QFETCH(QString, name);
        QFETCH(QByteArray, symbol);
        QFETCH(QString, shape);
        if (const std::optional<OwnProcess> child = runInChild()) {
            CRM_VERIFY_PASSED(*child);
            QVERIFY2(!child->output.contains("Refused"), child->output.constData());
            return;
        }
        TempFolder bundle;
        BundleLocations::setRootForTesting(bundle.path());
        const QString path = bundle.mkdir(QStringLiteral("libexec/corvane-crm")) + u'/' + name;
        QVERIFY(place(shape, name, path));
        void *entry = ProgramModule::entry(name, symbol.constData());
        QVERIFY(entry);
        QCOMPARE(ProgramModule::entry(name, symbol.constData()), entry);
        QVERIFY(mapsFilesUnder(QFileInfo(path).canonicalFilePath()));
    }

    void passingFailure_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("symbol");
        QTest::addColumn<QString>("shape");
        // No descriptor left: the module's own open fails. One left: the loader's open fails.
        addModuleRows(
            {QStringLiteral("no descriptor left"), QStringLiteral("one descriptor left")});
    }
    // A module that cannot be opened for a passing reason (here: too many open files) says so,
    // and the next use, once the reason is gone, opens it.
    void passingFailure() {
        QFETCH(QString, name);
        QFETCH(QByteArray, symbol);
        QFETCH(QString, shape);
        if (const std::optional<OwnProcess> child = runInChild()) {
            CRM_VERIFY_PASSED(*child);
            QCOMPARE(child->output.count("corvane.module: Refused the module"), 1);
            return;
        }
        TempFolder bundle;
        BundleLocations::setRootForTesting(bundle.path());
        const QString path = bundle.mkdir(QStringLiteral("libexec/corvane-crm")) + u'/' + name;
        QVERIFY(place(QStringLiteral("link"), name, path));
        // UndefinedBehaviorSanitizer checks a type the first time it meets it through a pipe of
        // its own, which it could not open below.
        QVERIFY(
            !InstallationError::momentaryFailure(EMFILE, path).localizedDescription().isEmpty());
        {
            const DescriptorsTaken taken(shape == u"one descriptor left" ? 1 : 0);
            QVERIFY(taken.exhausted());
            try {
                ProgramModule::entry(name, symbol.constData());
                QFAIL("the module was opened");
            } catch (const InstallationError &error) {
                QCOMPARE(error.kind(), InstallationError::momentary);
                QCOMPARE(error.localizedDescription(),
                         QStringLiteral("Не удалось открыть файл программы «") + path +
                             QStringLiteral("». Слишком много открытых файлов. Попробуйте ещё "
                                            "раз."));
            }
        }
        try {
            QVERIFY(ProgramModule::entry(name, symbol.constData()));
        } catch (const InstallationError &error) {
            QFAIL(qPrintable(QStringLiteral("the next use was refused: ") +
                             error.localizedDescription()));
        }
        QVERIFY(mapsFilesUnder(QFileInfo(path).canonicalFilePath()));
    }

    void withoutSystemLibrary_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("state"); // hidden, without functions, an empty file
        QTest::addColumn<QString>("text");
        QTest::newRow("libpulse missing")
            << QStringLiteral("libpulse.so.0") << QStringLiteral("hidden")
            << QStringLiteral("Не найдена системная библиотека libpulse.so.0. "
                              "Установите пакет libpulse0.");
        // The loader names Qt Multimedia, which wants the functions: libpulse is examined.
        QTest::newRow("libpulse without functions")
            << QStringLiteral("libpulse.so.0") << QStringLiteral("without functions")
            << QStringLiteral("Системная библиотека libpulse.so.0 повреждена или другой версии. "
                              "Переустановите пакет libpulse0.");
        QTest::newRow("libpulse an empty file")
            << QStringLiteral("libpulse.so.0") << QStringLiteral("an empty file")
            << QStringLiteral("Системная библиотека libpulse.so.0 повреждена или другой версии. "
                              "Переустановите пакет libpulse0.");
        QTest::newRow("Qt Multimedia missing")
            << QStringLiteral("libQt6Multimedia.so.6") << QStringLiteral("hidden")
            << QStringLiteral("Не найдена системная библиотека libQt6Multimedia.so.6. "
                              "Переустановите программу.");
        QTest::newRow("Qt Multimedia an empty file")
            << QStringLiteral("libQt6Multimedia.so.6") << QStringLiteral("an empty file")
            << QStringLiteral("Системная библиотека libQt6Multimedia.so.6 повреждена или другой "
                              "версии. Переустановите программу.");
    }
    // The clip player's module on a system without a library it links, or with a damaged one:
    // the text names the library and the package that holds it (when known), never the module,
    // and each use tries again, as the package may have been installed or mended meanwhile.
    void withoutSystemLibrary() {
        QFETCH(QString, library);
        QFETCH(QString, state);
        QFETCH(QString, text);
        TempFolder damaged;
        const QProcessEnvironment environment =
            state == u"hidden" ? OwnProcess::hidingLibraries({library})
            : state == u"without functions"
                ? OwnProcess::emptyingLibraries({library})
                : OwnProcess::truncatingLibraries({library}, damaged.path());
        if (const std::optional<OwnProcess> child = runInChild(environment)) {
            CRM_VERIFY_PASSED(*child);
            QCOMPARE(child->output.count("corvane.module: Refused the module"), 2);
            return;
        }
        const QString name = QStringLiteral("clip-playback.so");
        TempFolder bundle;
        BundleLocations::setRootForTesting(bundle.path());
        const QString path = bundle.mkdir(QStringLiteral("libexec/corvane-crm")) + u'/' + name;
        QVERIFY(place(QStringLiteral("copy"), name, path));
        for (int use = 0; use < 2; ++use) {
            try {
                ProgramModule::entry(name, "createClipPlayback", {"libpulse.so.0"});
                QFAIL("the module was opened");
            } catch (const InstallationError &error) {
                QCOMPARE(error.kind(), InstallationError::systemLibrary);
                QCOMPARE(error.localizedDescription(), text);
            }
        }
        QVERIFY(!mapsFilesUnder(bundle.path()));
    }
};

QTEST_GUILESS_MAIN(ProgramModuleTest)
#include "tst_programmodule.moc"
