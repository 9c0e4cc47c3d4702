// The identity provider's JSON answers: the discovery document, the token endpoint's answer and
// the userinfo answer (the first byte chooses which).
#include "FuzzSupport.h"

#include "platform/JsonDecodingError.h"
#include "signin/AuthentikAnswers.h"

#include <QJsonArray>

using namespace AuthentikLogin;

namespace {

// Decodes one of three provider answers, rebuilds a JSON object from the decoded fields alone,
// decodes that again and compares field by field. A refusal of the input itself travels as
// JsonDecodingError to the entry point and ends the run; the second decode goes through
// Fuzz::mustSucceed instead. Optional fields without a value are left out of the rebuilt object,
// so absence has to survive the trip as well.
void putOptional(QJsonObject &object, const QString &key, const std::optional<QString> &value) {
    if (value)
        object.insert(key, *value);
}

// Each answer written back as JSON reads back to the same fields.
void checkDiscovery(const JsonReader &json) {
    const Discovery discovery = Discovery::decode(json);
    // Only these four fields are carried over; other keys in the input play no part in the
    // comparison.
    const QJsonObject object{
        {QStringLiteral("issuer"), discovery.issuer},
        {QStringLiteral("authorization_endpoint"), discovery.authorization_endpoint},
        {QStringLiteral("token_endpoint"), discovery.token_endpoint},
        {QStringLiteral("userinfo_endpoint"), discovery.userinfo_endpoint}};
    const Discovery again =
        Fuzz::mustSucceed([&] { return Discovery::decode(JsonReader(object)); }, "discovery");
    FUZZ_CHECK(again.issuer == discovery.issuer &&
               again.authorization_endpoint == discovery.authorization_endpoint &&
               again.token_endpoint == discovery.token_endpoint &&
               again.userinfo_endpoint == discovery.userinfo_endpoint);
}

void checkTokens(const JsonReader &json) {
    const Tokens tokens = Tokens::decode(json);
    // A whole number of seconds, exactly as sent.
    FUZZ_CHECK(double(tokens.expires_in) == json.number(QStringLiteral("expires_in")));
    // These three are written unconditionally, unlike the two optional tokens below.
    QJsonObject object{{QStringLiteral("access_token"), tokens.access_token},
                       {QStringLiteral("token_type"), tokens.token_type},
                       {QStringLiteral("expires_in"), tokens.expires_in}};
    putOptional(object, QStringLiteral("id_token"), tokens.id_token);
    putOptional(object, QStringLiteral("refresh_token"), tokens.refresh_token);
    const Tokens again =
        Fuzz::mustSucceed([&] { return Tokens::decode(JsonReader(object)); }, "tokens");
    // Comparing the optionals also tells a missing token from an empty one.
    FUZZ_CHECK(again.access_token == tokens.access_token && again.token_type == tokens.token_type &&
               again.id_token == tokens.id_token && again.expires_in == tokens.expires_in &&
               again.refresh_token == tokens.refresh_token);
}

void checkProfile(const JsonReader &json) {
    const Profile profile = Profile::decode(json);
    // The groups are written even when the list is empty, as an empty array.
    QJsonObject object{{QStringLiteral("sub"), profile.sub},
                       {QStringLiteral("groups"), QJsonArray::fromStringList(profile.groups)}};
    putOptional(object, QStringLiteral("name"), profile.name);
    putOptional(object, QStringLiteral("preferred_username"), profile.preferred_username);
    putOptional(object, QStringLiteral("email"), profile.email);
    const Profile again =
        Fuzz::mustSucceed([&] { return Profile::decode(JsonReader(object)); }, "profile");
    FUZZ_CHECK(again.sub == profile.sub && again.name == profile.name &&
               again.preferred_username == profile.preferred_username &&
               again.email == profile.email && again.groups == profile.groups);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz::Input input(data, size);
    // Taken before the rest is read, so the choosing byte is not part of the JSON text.
    const quint8 choice = input.byte();
    try {
        // Parsing sits inside the try because text that is refused with JsonDecodingError is an
        // ordinary outcome, just like a refused field.
        const JsonReader json(JsonReader::parseObject(input.rest()));
        // The remainder picks the answer: byte 7 gives 1, the tokens. Every byte value reaches one
        // of the three checks.
        switch (choice % 3) {
        case 0:
            checkDiscovery(json);
            break;
        case 1:
            checkTokens(json);
            break;
        default:
            checkProfile(json);
            break;
        }
    } catch (const JsonDecodingError &) {
    }
    return 0;
}
