/*
 * Exercises the on-disk store of analysis reports: save writes a report as a JSON file named after
 * its id into a folder, and list reads back those that match an owner and an issuer. Each test
 * starts from its own TempFolder, puts a file, folder or symbolic link in the way where the case
 * needs one, calls save or list, and then compares the reports returned and what is left on disk.
 * Refusals come in two kinds that the tests keep apart, a text beginning "storage:" and a thrown
 * SystemError. Data-driven tests take their rows from the method of the same name ending in _data.
 */
#include "AnalysisFixtures.h"
#include "TempFolder.h"
#include "TestEnvironment.h"

#include "analysis/ReportFiles.h"

#include "platform/FileStatus.h"

#include <QtTest>

#include <cerrno>
#include <sys/stat.h>

namespace {

// Has to equal the issuer that sampleReport fills in by default: several tests save a default
// sample and then list it with this value.
const QString issuer = QStringLiteral("https://127.0.0.1/application/o/crm/");

// Uses lstat, so a symbolic link is described itself and not through its target. A path that
// cannot be examined gives 0, which matches none of the modes expected here.
mode_t modeOf(const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // The mask drops the file type bits, so a folder with st_mode 040700 compares equal to 0700.
    return st.st_mode & 07777;
}

// The name save is expected to give a report: the UUID in lower case without braces, then ".json".
QString lowerName(const AnalysisReport &report) {
    return report.id.toString(QUuid::WithoutBraces).toLower() + QStringLiteral(".json");
}

// The report's JSON padded (in its Markdown) to exactly `size` bytes.
QByteArray reportOfSize(AnalysisReport report, qsizetype size) {
    // Encoding with empty Markdown measures everything around the text. Each x then adds exactly
    // one byte, being ASCII that JSON does not escape: with a frame of 400 bytes and a size of
    // 1000, 600 of them are added. The size must be at least the frame. The report is a copy, so
    // the caller's Markdown stays as it was.
    report.markdown.clear();
    const qsizetype frame = report.encode().size();
    report.markdown = QString(size - frame, u'x');
    return report.encode();
}

// Keeps the order of the list, so comparing the result checks the sorting as well as which reports
// are there.
QStringList ids(const QList<AnalysisReport> &reports) {
    QStringList result;
    for (const auto &report : reports)
        result << report.id.toString();
    return result;
}

} // namespace

class TestReportFiles : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once, before the first test function.
    void initTestCase() { TestEnvironment::prepare(); }

    void saveCreatesPrivateFolderOnce();
    void saveReplacesSameReport();
    void saveRefusesUnusableFolder_data();
    void saveRefusesUnusableFolder();
    void saveFailureLeavesNothingBehind();
    void saveBelowASwappedMeetingFolder();
    void saveKeepsWhatIsNotTheSameUsers_data();
    void saveKeepsWhatIsNotTheSameUsers();
    void listKeepsOnlyValidOwnReports_data();
    void listKeepsOnlyValidOwnReports();
    void listOfUnusableFolderIsEmpty_data();
    void listOfUnusableFolderIsEmpty();
    void listSeparatesUsers();
    void listSortsNewestFirstKeepingFolderOrder();
};

void TestReportFiles::saveCreatesPrivateFolderOnce() {
    TempFolder meeting;
    const ReportFiles files{meeting.filePath(QStringLiteral("Analysis"))};
    const AnalysisReport first = sampleReport();

    // With the mask cleared, the folder gets exactly the mode save asks for. A mask of 077 would
    // turn even 0777 into 0700 and hide a folder created too open. The mask belongs to the whole
    // process, so it is put back right after the call.
    const mode_t oldMask = ::umask(0);
    files.save(first);
    ::umask(oldMask);
    QCOMPARE(modeOf(files.folder.path()), mode_t(0700));
    QCOMPARE(TempFolder::entries(files.folder.path()), QStringList{lowerName(first)});
    // The file holds the upper-case id, the name the lower-case one.
    const QByteArray stored = TempFolder::read(files.folder.path() + u'/' + lowerName(first));
    QCOMPARE(stored, first.encode());
    QVERIFY(stored.contains(first.id.toString(QUuid::WithoutBraces).toUpper().toLatin1()));

    // Widens the folder to 0750. The second save must leave that as it is, which shows that the
    // private mode is applied only when the folder is created.
    QVERIFY(QFile::setPermissions(files.folder.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ExeOwner | QFile::ReadGroup |
                                                           QFile::ExeGroup));
    const AnalysisReport second = sampleReport();
    files.save(second);
    QCOMPARE(modeOf(files.folder.path()), mode_t(0750));
    QCOMPARE(files.list(first.owner, issuer).size(), 2);
}

void TestReportFiles::saveReplacesSameReport() {
    TempFolder meeting;
    const ReportFiles files{meeting.filePath(QStringLiteral("Analysis"))};
    AnalysisReport report = sampleReport();
    files.save(report);
    // Only the Markdown changes. The id and the owner stay, so the second save meets its own
    // earlier file and may replace it.
    report.markdown = QStringLiteral("Новая версия");
    files.save(report);
    // A single entry also shows that no temporary file remains after the replacement.
    QCOMPARE(TempFolder::entries(files.folder.path()), QStringList{lowerName(report)});
    QCOMPARE(files.list(report.owner, issuer), QList<AnalysisReport>{report});
}

// Each row names what stands at the folder's path and how save must fail. "system" is not a
// message but the word the test puts in place of a caught SystemError.
void TestReportFiles::saveRefusesUnusableFolder_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("expected");

    const QString storage = QStringLiteral("storage: Папка отчётов недоступна.");
    QTest::newRow("a file") << "file" << storage;
    QTest::newRow("link to a folder") << "link" << storage;
    QTest::newRow("dangling link") << "dangling" << storage;
    QTest::newRow("meeting folder missing") << "missing"
                                            << "system";
}

void TestReportFiles::saveRefusesUnusableFolder() {
    QFETCH(QString, setup);
    QFETCH(QString, expected);

    TempFolder meeting;
    // Not const, because the "missing" case moves the path below "gone", which is never created.
    // There the parent is absent too, and save must not create it.
    QString folder = meeting.filePath(QStringLiteral("Analysis"));
    // Made for every row, though only the "link" row points at it. Finding it empty afterwards
    // proves that nothing was written through the link.
    const QString elsewhere = meeting.mkdir(QStringLiteral("elsewhere"));
    if (setup == u"file")
        meeting.write(QStringLiteral("Analysis"), "x");
    else if (setup == u"link")
        QVERIFY(QFile::link(elsewhere, folder));
    else if (setup == u"dangling")
        QVERIFY(QFile::link(meeting.filePath(QStringLiteral("gone")), folder));
    else
        folder = meeting.filePath(QStringLiteral("gone/Analysis"));

    const ReportFiles files{folder};
    QString result;
    // Any SystemError ends up as "system", whatever its code, so the rows fix the kind of failure
    // and not the errno.
    try {
        result = outcome([&] { files.save(sampleReport()); });
    } catch (const SystemError &) {
        result = QStringLiteral("system");
    }
    QCOMPARE(result, expected);
    QVERIFY(TempFolder::entries(elsewhere).isEmpty());
    // Listing the same unusable path gives an empty result instead of an exception.
    QVERIFY(files.list(QStringLiteral("subject-1"), issuer).isEmpty());
}

void TestReportFiles::saveFailureLeavesNothingBehind() {
    TempFolder meeting;
    const ReportFiles files{meeting.filePath(QStringLiteral("Analysis"))};
    const AnalysisReport report = sampleReport();
    // A folder stands where the report's file should go.
    QDir().mkpath(files.folder.path() + u'/' + lowerName(report));
    QVERIFY_THROWS_EXCEPTION(SystemError, files.save(report));
    // The one entry is the blocking folder itself. A temporary file left by the failed save would
    // show up as a second.
    QCOMPARE(TempFolder::entries(files.folder.path()), QStringList{lowerName(report)});
}

// The meeting folder became a symbolic link after the library was loaded: the report is not
// written where the link points.
void TestReportFiles::saveBelowASwappedMeetingFolder() {
    TempFolder library;
    const QString outside = library.mkdir(QStringLiteral("outside/Analysis"));
    QVERIFY(QFile::link(library.filePath(QStringLiteral("outside")),
                        library.filePath(QStringLiteral("meeting"))));
    // The library root and the path below it are passed separately, and the link is the first
    // component of the lower part, not its last. "outside/Analysis" really exists, so a save that
    // followed the link would succeed and be noticed.
    const ReportFiles files{BeneathPath(library.path(), QStringLiteral("meeting/Analysis"))};
    try {
        files.save(sampleReport());
        QFAIL("written through the link");
    } catch (const SystemError &error) {
        // ENOTDIR shows that "meeting" was judged as the link it is, not as the folder it leads
        // to.
        QCOMPARE(error.code(), ENOTDIR);
    }
    QCOMPARE(TempFolder::entries(outside), QStringList{});
}

void TestReportFiles::saveKeepsWhatIsNotTheSameUsers_data() {
    QTest::addColumn<QString>("existing"); // what already has the report's file name
    QTest::addColumn<QString>("expected");

    const QString storage = QStringLiteral("storage: Папка отчётов недоступна.");
    QTest::newRow("another owner's report") << "owner" << storage;
    QTest::newRow("same subject at another issuer") << "issuer" << storage;
    QTest::newRow("a file that is no report") << "garbage" << storage;
    QTest::newRow("a report over the size cap") << "oversized"
                                                << "system";
    // The target holds the same user's valid report, so its content gives no ground for refusal.
    // Being a link is enough.
    QTest::newRow("a link to the same user's report") << "link"
                                                      << "system";
    QTest::newRow("a dangling link") << "dangling"
                                     << "system";
}

// A reply carrying the id of a report already stored must not replace it unless it is the
// same user's; the stored item stays exactly as it was.
void TestReportFiles::saveKeepsWhatIsNotTheSameUsers() {
    QFETCH(QString, existing);
    QFETCH(QString, expected);

    TempFolder meeting;
    const ReportFiles files{meeting.filePath(QStringLiteral("Analysis"))};
    // The folder is created by hand because the existing item is put there without going through
    // save.
    QVERIFY(QDir().mkdir(files.folder.path()));
    const AnalysisReport anna = sampleReport(QStringLiteral("anna"));
    // Differs from anna in one field at most. The id is shared in every case, so the file name is
    // too.
    AnalysisReport stored = anna;
    if (existing == u"owner")
        stored.owner = QStringLiteral("boris");
    else if (existing == u"issuer")
        stored.owner_issuer = QStringLiteral("https://elsewhere.example/");
    const QString path = files.filePath(anna);
    const QString name = QStringLiteral("Analysis/") + lowerName(anna);
    if (existing == u"owner" || existing == u"issuer")
        meeting.write(name, stored.encode());
    else if (existing == u"garbage")
        meeting.write(name, "Борис: заметки");
    else if (existing == u"oversized")
        meeting.write(name, reportOfSize(anna, ReportFiles::maximumFileSize + 1));
    else if (existing == u"link")
        QVERIFY(QFile::link(meeting.write(QStringLiteral("elsewhere.json"), anna.encode()), path));
    else
        QVERIFY(QFile::link(meeting.filePath(QStringLiteral("gone.json")), path));
    // The names, the bytes and the link target are recorded before the save. For the "link" row
    // the read goes through the link, so the comparison also covers the file it points to.
    const auto before = TempFolder::entries(files.folder.path());
    const QByteArray content = TempFolder::read(path);
    const QString target = QFile::symLinkTarget(path);

    AnalysisReport reply = anna;
    // Different text makes a wrongful replacement visible: saving the same bytes again could pass
    // unnoticed.
    reply.markdown = QStringLiteral("Другой текст");
    QString result;
    try {
        result = outcome([&] { files.save(reply); });
    } catch (const SystemError &) {
        result = QStringLiteral("system");
    }
    QCOMPARE(result, expected);
    QCOMPARE(TempFolder::entries(files.folder.path()), before);
    QCOMPARE(TempFolder::read(path), content);
    QCOMPARE(QFile::symLinkTarget(path), target);
    // The refused reply must not cost the real owner anything: boris still gets his report from
    // the list.
    if (existing == u"owner")
        QCOMPARE(files.list(QStringLiteral("boris"), issuer), QList<AnalysisReport>{stored});
}

void TestReportFiles::listKeepsOnlyValidOwnReports_data() {
    QTest::addColumn<QString>("name");    // "ID" / "id": the report's id in upper / lower case
    QTest::addColumn<QString>("content"); // how the file's content differs from a valid report
    QTest::addColumn<bool>("listed");

    QTest::newRow("lower-case name") << "id.json"
                                     << "" << true;
    QTest::newRow("upper-case name") << "ID.json"
                                     << "" << true;
    QTest::newRow("extension in capitals") << "id.JSON"
                                           << "" << false;
    QTest::newRow("no extension") << "id"
                                  << "" << false;
    QTest::newRow("hidden") << ".id.json"
                            << "" << false;
    QTest::newRow("not a UUID name") << "report.json"
                                     << "" << false;
    QTest::newRow("UUID in braces") << "{id}.json"
                                    << "" << false;
    // "other" becomes a fresh UUID, so the name is well formed and only disagrees with the id
    // inside the file.
    QTest::newRow("name and id differ") << "other.json"
                                        << "" << false;
    QTest::newRow("another owner") << "id.json"
                                   << "owner" << false;
    QTest::newRow("another issuer") << "id.json"
                                    << "issuer" << false;
    QTest::newRow("damaged") << "id.json"
                             << "damaged" << false;
    QTest::newRow("key missing") << "id.json"
                                 << "no html" << false;
    // The cap is inclusive: a file of exactly maximumFileSize bytes is listed, and one byte more
    // drops it.
    QTest::newRow("exactly the size limit") << "id.json"
                                            << "limit" << true;
    QTest::newRow("one byte over the limit") << "id.json"
                                             << "over" << false;
    QTest::newRow("link to a valid report") << "id.json"
                                            << "link" << false;
    QTest::newRow("a folder") << "id.json"
                              << "folder" << false;
}

void TestReportFiles::listKeepsOnlyValidOwnReports() {
    QFETCH(QString, name);
    QFETCH(QString, content);
    QFETCH(bool, listed);

    TempFolder meeting;
    const ReportFiles files{meeting.mkdir(QStringLiteral("Analysis"))};
    AnalysisReport report = sampleReport();
    // A valid neighbour shows that one bad file costs only itself.
    const AnalysisReport neighbour =
        sampleReport(report.owner, issuer, QStringLiteral("2020-01-01T00:00:00Z"));
    files.save(neighbour);

    const QString idText = report.id.toString(QUuid::WithoutBraces);
    QString fileName = name;
    // The replacements are case-sensitive and cannot disturb each other: a UUID has only
    // hexadecimal digits and hyphens, so inserted text never contains "id" or "other". "{id}.json"
    // keeps its braces around the lower-case UUID.
    fileName.replace(QStringLiteral("ID"), idText.toUpper())
        .replace(QStringLiteral("id"), idText.toLower())
        .replace(QStringLiteral("other"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (content == u"owner")
        report.owner = QStringLiteral("subject-2");
    if (content == u"issuer")
        report.owner_issuer = QStringLiteral("https://other.example/");

    // "damaged" loses its last byte. "no html" only renames the key, so the JSON still parses but
    // the expected key is absent.
    QByteArray data = report.encode();
    if (content == u"damaged")
        data.chop(1);
    else if (content == u"no html")
        data.replace("\"html\":", "\"htm\":");
    else if (content == u"limit")
        data = reportOfSize(report, ReportFiles::maximumFileSize);
    else if (content == u"over")
        data = reportOfSize(report, ReportFiles::maximumFileSize + 1);
    // Guards the test data itself: only the "limit" row may be exactly at the cap, otherwise the
    // boundary rows would prove nothing.
    QCOMPARE(data.size() == ReportFiles::maximumFileSize, content == u"limit");

    const QString path = files.folder.path() + u'/' + fileName;
    if (content == u"link") {
        // The target has the same name and valid content, so the link is the only reason left to
        // skip it.
        QVERIFY(QFile::link(meeting.write(QStringLiteral("elsewhere/") + fileName, data), path));
    } else if (content == u"folder") {
        QVERIFY(QDir().mkpath(path));
    } else {
        meeting.write(QStringLiteral("Analysis/") + fileName, data);
    }

    const QList<AnalysisReport> reports = files.list(QStringLiteral("subject-1"), issuer);
    // The neighbour is dated 2020 and the list runs newest first, so a listed report goes in front
    // of it.
    QStringList expected = {neighbour.id.toString()};
    if (listed)
        expected.prepend(report.id.toString());
    QCOMPARE(ids(reports), expected);
    // The "limit" row is left out because its padding went into a copy, so the stored Markdown
    // differs from the report held here.
    if (listed && content.isEmpty())
        QCOMPARE(reports.first(), report);
}

void TestReportFiles::listOfUnusableFolderIsEmpty_data() {
    QTest::addColumn<QString>("setup");
    QTest::newRow("missing") << "missing";
    QTest::newRow("a file") << "file";
    QTest::newRow("link to a folder of reports") << "link";
}

void TestReportFiles::listOfUnusableFolderIsEmpty() {
    QFETCH(QString, setup);
    TempFolder meeting;
    const ReportFiles elsewhere{meeting.mkdir(QStringLiteral("elsewhere"))};
    // A real report behind the link means that following it would give a result that is not empty.
    elsewhere.save(sampleReport());
    const QString folder = meeting.filePath(QStringLiteral("Analysis"));
    if (setup == u"file")
        meeting.write(QStringLiteral("Analysis"), sampleReport().encode());
    else if (setup == u"link")
        QVERIFY(QFile::link(elsewhere.folder.path(), folder));

    const ReportFiles files{folder};
    QVERIFY(!files.validFolder());
    QVERIFY(files.list(QStringLiteral("subject-1"), issuer).isEmpty());
}

void TestReportFiles::listSeparatesUsers() {
    TempFolder meeting;
    const ReportFiles files{meeting.filePath(QStringLiteral("Analysis"))};
    const AnalysisReport anna = sampleReport(QStringLiteral("anna"), issuer);
    const AnalysisReport boris = sampleReport(QStringLiteral("boris"), issuer);
    // Same subject at another provider: a different person.
    const AnalysisReport annaElsewhere =
        sampleReport(QStringLiteral("anna"), QStringLiteral("https://other.example/"));
    for (const auto &report : {anna, boris, annaElsewhere})
        files.save(report);

    QCOMPARE(files.list(QStringLiteral("anna"), issuer), QList<AnalysisReport>{anna});
    QCOMPARE(files.list(QStringLiteral("boris"), issuer), QList<AnalysisReport>{boris});
    QCOMPARE(files.list(QStringLiteral("anna"), QStringLiteral("https://other.example/")),
             QList<AnalysisReport>{annaElsewhere});
    // Both values occur in the folder, but never in the same report, so owner and issuer have to
    // match together.
    QVERIFY(
        files.list(QStringLiteral("boris"), QStringLiteral("https://other.example/")).isEmpty());
}

void TestReportFiles::listSortsNewestFirstKeepingFolderOrder() {
    TempFolder meeting;
    const ReportFiles files{meeting.filePath(QStringLiteral("Analysis"))};
    const QString owner = QStringLiteral("subject-1");
    const AnalysisReport older =
        sampleReport(owner, issuer, QStringLiteral("2026-05-01T09:00:00Z"));
    const AnalysisReport newest =
        sampleReport(owner, issuer, QStringLiteral("2026-07-01T09:00:00Z"));
    QList<AnalysisReport> equal;
    // Five reports share one time, so a sort that shuffles equal items has room to show it.
    for (int i = 0; i < 5; ++i)
        equal << sampleReport(owner, issuer, QStringLiteral("2026-06-01T09:00:00Z"));
    files.save(older);
    for (const auto &report : equal)
        files.save(report);
    // Saved last but expected first, so the order of saving cannot pass for the order by time.
    files.save(newest);

    // Reports of equal time keep the order in which the folder lists them.
    QStringList middle;
    // The ids differ from run to run, so the expected middle part is read from the folder itself
    // instead of being written down.
    for (const FileStatus::Entry &entry : FileStatus::list(files.folder.path(), true)) {
        for (const auto &report : equal)
            if (entry.name == lowerName(report))
                middle << report.id.toString();
    }
    QCOMPARE(ids(files.list(owner, issuer)),
             QStringList{newest.id.toString()} + middle + QStringList{older.id.toString()});
}

// Supplies main for this test program. The moc output is included below because the Q_OBJECT class
// is defined in a .cpp file.
QTEST_MAIN(TestReportFiles)
#include "tst_reportfiles.moc"
