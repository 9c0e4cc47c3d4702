/*
 * Builds the sign-in configuration from the bundle's file and an optional per-user file. The
 * bundle's file is mandatory, and any defect in its required fields ends as
 * LoginError::configuration. The user's file is read last and can replace only the analysis
 * address; a defect there is ignored.
 */
#include "AuthentikConfiguration.h"

#include "AuthentikLogin.h"
#include "LoginError.h"

#include "platform/BundleLocations.h"
#include "platform/FileStatus.h"
#include "platform/JsonDecodingError.h"
#include "platform/JsonReader.h"
#include "platform/LocalizedError.h"

#include <QStandardPaths>

namespace AuthentikLogin {

namespace {

// Never waits: a FIFO in place of the file reads as empty instead of freezing the sign-in.
std::optional<QByteArray> readFile(const QString &path) {
    // An empty path means that there is no such file, which is what overrideFile() returns when no
    // configuration folder is known.
    if (path.isEmpty())
        return std::nullopt;
    try {
        return FileStatus::readAll(path);
    } catch (const SystemError &) {
        return std::nullopt;
    }
}

// Whatever goes wrong with the override leaves the bundle's value in force.
std::optional<QString> overriddenAnalysisAPI(const QString &path) {
    const std::optional<QByteArray> data = readFile(path);
    if (!data)
        return std::nullopt;
    Configuration::AnalysisOverride override;
    try {
        override.analysis_api = JsonReader(JsonReader::parseObject(*data))
                                    .optionalString(QStringLiteral("analysis_api"));
    } catch (const JsonDecodingError &) {
        return std::nullopt;
    }
    // Only an acceptable HTTPS address replaces the bundle's. A null or absent key therefore
    // cannot switch the analysis server off.
    if (override.analysis_api && secureURL(*override.analysis_api))
        return override.analysis_api;
    return std::nullopt;
}

} // namespace

QString Configuration::overrideFile() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/CorvaneCRM/authentik.json");
}

Configuration Configuration::load() {
    return load(BundleLocations::resource(QStringLiteral("authentik.json")), overrideFile());
}

// Takes both paths as parameters, so it can run on files other than the installed ones.
Configuration Configuration::load(const QString &bundleFile, const QString &overrideFile) {
    const std::optional<QByteArray> data = readFile(bundleFile);
    if (!data)
        throw LoginError(LoginError::configuration);

    Configuration configuration;
    try {
        const JsonReader reader(JsonReader::parseObject(*data));
        configuration.issuer = reader.string(QStringLiteral("issuer"));
        configuration.client_id = reader.string(QStringLiteral("client_id"));
        configuration.analysis_api = reader.optionalString(QStringLiteral("analysis_api"));
    } catch (const JsonDecodingError &) {
        throw LoginError(LoginError::configuration);
    }
    // Trimming serves this test only: a client_id of blanks is refused, but one with blanks around
    // it is stored unchanged. The bundle's analysis_api is not tested here; exchange() passes it
    // through secureURL() later.
    if (configuration.client_id.trimmed().isEmpty() || !secureURL(configuration.issuer))
        throw LoginError(LoginError::configuration);

    if (const std::optional<QString> analysis = overriddenAnalysisAPI(overrideFile))
        configuration.analysis_api = analysis;
    return configuration;
}

} // namespace AuthentikLogin
