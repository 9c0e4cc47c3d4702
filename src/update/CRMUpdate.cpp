/*
 * Finds a newer release on the server and brings its package to disk. available() fetches the
 * signed description, has verifyManifest() check it and compares versions; the Release it returns
 * is what download() needs to build the address, cap the transfer and check the file. Both open a
 * session of their own and tie it to the caller's cancellation. Failures leave as exceptions,
 * while an empty result means that there is nothing newer to offer or that the installed version
 * is not canonical.
 */
#include "CRMUpdate.h"

#include "UpdateCancellation.h"

#include "net/CancellationError.h"
#include "net/HttpsClient.h"
#include "platform/FileDescriptor.h"
#include "platform/FileRename.h"
#include "platform/JsonDecodingError.h"
#include "platform/JsonReader.h"
#include "platform/LocalizedError.h"
#include "platform/PrivateFolder.h"
#include "platform/RsaSignature.h"
#include "platform/ScratchFolder.h"
#include "platform/Sha256Digest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace CRMUpdate {

namespace {

// A placeholder host of the company's domain; the deployment sets the real one here.
constexpr auto updateServer = "https://updates.corvane.example/updates/";

// Bytes read per step in verifyPackage(), and so also how much is read between two looks at the
// cancellation.
constexpr qint64 hashChunk = 1024 * 1024;

// Standard alphabet with padding. Qt alone would also accept text without its padding.
QByteArray decodeBase64(const QString &text, const QString &key) {
    const QByteArray ascii = text.toLatin1();
    const auto result =
        QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    // The length test demands the padding: "QUI=" passes, while "QUI" is refused although Qt would
    // decode it.
    if (text.size() % 4 != 0 || ascii.size() != text.size() || !result)
        throw JsonDecodingError(JsonDecodingError::corrupted, key);
    return *result;
}

// A JSON number that is a whole signed 64-bit value.
qint64 integer64(const JsonReader &json, const QString &key) {
    const double value = json.number(key);
    // The range is tested before the cast, because converting a double outside it is undefined.
    // -2^63 fits and 2^63 does not, hence the uneven comparisons. NaN fails the first test, as it
    // equals nothing, and infinity fails the range.
    if (std::trunc(value) != value || value < -9.2233720368547758e18 ||
        value >= 9.2233720368547758e18)
        throw JsonDecodingError(JsonDecodingError::corrupted, key);
    return qint64(value);
}

// Upper case is refused because verifyPackage() compares this text with the lower-case output of
// toHex().
bool isLowerHex(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() != 64)
        return false;
    for (const char c : bytes)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Every answer but 200 is a failure of the server, whatever body it brings.
void requireSuccess(const HttpsClient::Response &head) {
    if (head.status != 200)
        throw Failure(Failure::network);
}

HttpsClient::Request get(const QUrl &url) {
    HttpsClient::Request request;
    request.url = url;
    return request;
}

} // namespace

QUrl baseURL() {
    static const QUrl url(QString::fromLatin1(updateServer));
    return url;
}

std::optional<std::array<int, 3>> versionParts(const QString &version) {
    const QStringList pieces = version.split(u'.', Qt::KeepEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    std::array<int, 3> parts{};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const qlonglong number = pieces[i].toLongLong(&ok);
        if (!ok || number < 0 || number > 65535)
            return std::nullopt;
        parts[i] = int(number);
    }
    // Only the plain decimal form counts: no leading zeros, signs or spaces.
    const QString written = QStringLiteral("%1.%2.%3").arg(parts[0]).arg(parts[1]).arg(parts[2]);
    // Writing the numbers back exposes other spellings: "01.2.3" parses to 1, 2 and 3, is written
    // as "1.2.3" and so differs from the input.
    if (written != version)
        return std::nullopt;
    return parts;
}

Release verifyManifest(const QByteArray &data, const QByteArray &publicKey) {
    const JsonReader envelope(JsonReader::parseObject(data));
    const QByteArray payload =
        decodeBase64(envelope.string(QStringLiteral("payload")), QStringLiteral("payload"));
    const QByteArray signature =
        decodeBase64(envelope.string(QStringLiteral("signature")), QStringLiteral("signature"));

    // The signature covers the decoded payload bytes, so they are verified exactly as received and
    // parsed only afterwards. No field of an unsigned payload is ever read.
    if (RsaSignature::verify(publicKey, payload, signature) != RsaSignature::Outcome::valid)
        throw Failure(Failure::signature);

    const JsonReader json(JsonReader::parseObject(payload));
    Release release;
    release.format = integer64(json, QStringLiteral("format"));
    release.version = json.string(QStringLiteral("version"));
    const JsonReader package(json.nestedObject(QStringLiteral("linux")));
    release.linuxPackage.size = integer64(package, QStringLiteral("size"));
    release.linuxPackage.sha256 = package.string(QStringLiteral("sha256"));

    // Later code relies on these rules: available() dereferences the parsed version without a
    // test, and download() puts the version into an address and a file name, where digits and dots
    // cannot add a path separator.
    if (release.format != 1 || !versionParts(release.version) || release.linuxPackage.size < 1 ||
        release.linuxPackage.size > largestPackage || !isLowerHex(release.linuxPackage.sha256))
        throw Failure(Failure::metadata);
    return release;
}

std::optional<Release> available(const QString &installed, const QByteArray &publicKey,
                                 const Server &server, UpdateCancellation *cancellation) {
    HttpsClient session({server.authorities, 30s, 30s});
    // Declared after the session and so destroyed before it: the scope never outlives the session
    // it refers to.
    UpdateCancellation::Scope scope(cancellation, session);

    HttpsClient::Response response;
    try {
        response = session.send(get(server.base.resolved(QUrl(QStringLiteral("release.json")))),
                                manifestLimit, {}, requireSuccess);
    } catch (const HttpsClient::Failure &failure) {
        // A description longer than manifestLimit is treated as a malformed one; other transfer
        // failures pass through unchanged.
        if (failure.kind() == HttpsClient::Failure::bodyTooLarge)
            throw Failure(Failure::metadata);
        throw;
    }

    const Release release = verifyManifest(response.body, publicKey);
    const auto installedParts = versionParts(installed);
    if (!installedParts)
        return std::nullopt;
    // Arrays compare number by number from the left, so 1.10.0 is newer than 1.9.3, which a
    // comparison of the texts would deny. Equal versions yield none.
    if (*installedParts < *versionParts(release.version))
        return release;
    return std::nullopt;
}

void verifyPackage(const QString &path, const Release::Package &package,
                   UpdateCancellation *cancellation) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw SystemError(errno, path);
    // Closes the descriptor on every way out, the exceptions below included.
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status;
    if (::fstat(fd, &status) != 0)
        throw SystemError(errno, path);
    // Type and size come from the open descriptor, so they describe the same file that is hashed
    // below, even if the path is replaced meanwhile. A wrong size is refused before anything is
    // read.
    if (!S_ISREG(status.st_mode) || status.st_size != package.size)
        throw Failure(Failure::package);

    Sha256Digest digest;
    // The kernel is told the file is read once, front to back.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    const std::unique_ptr<char[]> buffer(new char[hashChunk]);
    for (;;) {
        const ssize_t count = ::read(fd, buffer.get(), hashChunk);
        if (count < 0) {
            // A signal interrupted the read before it brought any data, so it is simply repeated.
            if (errno == EINTR)
                continue;
            throw SystemError(errno, path);
        }
        if (count == 0)
            break;
        if (cancellation)
            cancellation->check();
        if (!digest.add(buffer.get(), size_t(count)))
            throw Failure(Failure::package);
    }
    const std::optional<QByteArray> result = digest.result();
    if (!result || QString::fromLatin1(result->toHex()) != package.sha256)
        throw Failure(Failure::package);
}

QString download(const Release &release, const Server &server, UpdateCancellation *cancellation) {
    const qint64 size = release.linuxPackage.size;
    HttpsClient session({server.authorities, 30s, 1800s});
    UpdateCancellation::Scope scope(cancellation, session);

    // Qt reports a missing temporary directory as an empty path, which would mean the root.
    const QString temp = QDir::tempPath();
    if (temp.isEmpty())
        throw SystemError(ENOENT, qEnvironmentVariable("TMPDIR"));

    // Removed on every way out unless it has been moved into its folder.
    QTemporaryFile temporary(temp + QStringLiteral("/CorvaneCRM-download-XXXXXX"));
    // Opening creates the file and settles its final name, which fileName() returns from here on.
    if (!temporary.open())
        throw SystemError::withText(temporary.errorString(), temp);

    const QUrl url = server.base.resolved(
        QUrl(QStringLiteral("releases/") + release.version + u'/' + release.filename()));
    // The status decides before any byte of the body is kept, and the size cap stops the
    // transfer at an announced length over the size or at the first byte beyond it.
    session.send(
        get(url), size,
        [&](QByteArrayView chunk) {
            if (!FileDescriptor::writeAll(temporary.handle(), chunk))
                throw SystemError(errno, temporary.fileName());
        },
        requireSuccess);
    // Closing keeps the file and its name; verifyPackage() then opens it anew by path and hashes
    // what was stored.
    temporary.close();
    verifyPackage(temporary.fileName(), release.linuxPackage, cancellation);

    // The folder is made only once the package has passed, so an earlier failure has just the
    // temporary file to remove.
    const QString folder = temp + QStringLiteral("/CorvaneCRM-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    PrivateFolder::create(folder);
    const QString destination = folder + u'/' + release.filename();
    try {
        FileRename::exclusive(temporary.fileName(), destination);
    } catch (...) {
        // A failed move leaves the new folder behind, so it is removed here; the temporary file
        // goes with its own object.
        ScratchFolder::removeTree(folder);
        throw;
    }
    // The file has left its temporary name, so the destructor must not delete whatever may bear
    // that name later.
    temporary.setAutoRemove(false);
    return destination;
}

} // namespace CRMUpdate
