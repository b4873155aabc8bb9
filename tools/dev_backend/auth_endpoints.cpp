// The sign-in endpoints of the stand-in: "/authenticate", "/pin-login", "/mfalogin", "/signup" and
// "/reset_password_email", answered from the records it keeps.
#include "dev_backend.h"
#include "record_shapes.h"

#include <QDateTime>
#include <QUrl>
#include <QUuid>
#include <QtEndian>
#include <boost/json/serialize.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace json = boost::json;

namespace {

using record_shapes::hasValue;

// Gives strings and whole numbers as text. Anything else, such as a fraction, a boolean, null or a
// missing key, comes out empty, so an empty result does not prove that the key is absent.
QString textOf(const json::object& record, const char* key)
{
    const json::value* value = record.if_contains(key);
    if (!value)
        return {};
    if (value->is_string())
        return QString::fromUtf8(value->get_string().data(), qsizetype(value->get_string().size()));
    if (value->is_int64())
        return QString::number(value->get_int64());
    if (value->is_uint64())
        return QString::number(value->get_uint64());
    return {};
}

// Set means the number 1 or true. The text "1" does not count, nor does another number.
bool flagSet(const json::object& record, const char* key)
{
    const json::value* value = record.if_contains(key);
    return value
        && ((value->is_number() && value->to_number<double>() == 1) || (value->is_bool() && value->get_bool()));
}

QByteArray jsonBytes(const json::value& value)
{
    const std::string text = json::serialize(value);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// The first pair with the key wins. A missing key and an empty value look the same to the caller.
QString pairValue(const TextPairs& pairs, const QString& key)
{
    for (const auto& [name, value] : pairs) {
        if (name == key)
            return value;
    }
    return {};
}

// Collects five bits a character and gives out a byte as soon as eight are held. "MZ" is 12 and
// 25, together 01100 11001: the first eight bits make 0x66, the two left over are dropped at the
// end. Characters outside the alphabet, such as spaces or padding, are passed over, and lower case
// is accepted.
QByteArray base32Decode(const QString& text)
{
    static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : text.toUpper()) {
        const int index = alphabet.indexOf(char(c.toLatin1()));
        if (index < 0)
            continue;
        // Bits already given out are shifted towards the top and masked away when a byte is taken.
        // At most 12 bits are in use at a time, so the 32-bit buffer is wide enough.
        buffer = (buffer << 5) | quint32(index);
        bits += 5;
        if (bits >= 8) {
            out.append(char((buffer >> (bits - 8)) & 0xFF));
            bits -= 8;
        }
    }
    return out;
}

const QString kDemoSecret = QStringLiteral("JBFHX9CSUMMI2IFV");

} // namespace

QString DevBackend::demoTotpSecret()
{
    return kDemoSecret;
}

// Takes any moment as an argument instead of reading the clock, so mfaLogin() can ask for the
// neighbouring steps too. Seconds 30 to 59 share counter 1, and the counter is hashed as eight
// bytes in big-endian order.
QString DevBackend::totpCode(const QString& base32Secret, qint64 unixSeconds)
{
    // RFC 6238 with the usual parameters: HMAC-SHA1, 30-second steps, six digits.
    const QByteArray key = base32Decode(base32Secret);
    unsigned char counter[8];
    qToBigEndian<quint64>(quint64(unixSeconds / 30), counter);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.constData(), int(key.size()), counter, sizeof counter, digest, &length);
    // The low four bits of the last byte pick where four bytes are read. The offset is at most 15,
    // so the last one read is at 18, inside the 20 bytes of a SHA-1 digest. The mask on the first
    // byte drops the top bit, which keeps the number positive in 31 bits.
    const int offset = digest[length - 1] & 0x0F;
    const quint32 binary = (quint32(digest[offset] & 0x7F) << 24) | (quint32(digest[offset + 1]) << 16)
        | (quint32(digest[offset + 2]) << 8) | quint32(digest[offset + 3]);
    // The last six decimal digits, padded on the left: 4321 becomes "004321". The code is compared
    // as text, so the zeros matter.
    return QStringLiteral("%1").arg(binary % 1000000, 6, 10, QLatin1Char('0'));
}

// An empty result means that the request is not one of these endpoints and the router goes on
// looking. The first three read their values from the query, sign-up and password reset from the
// form.
std::optional<DevBackend::Reply> DevBackend::routeAuth(const HttpRequest& request, const RecordedRequest& recorded)
{
    if (request.method != "POST")
        return std::nullopt;
    const QString& path = request.path;
    if (path == QLatin1String("/authenticate"))
        return authenticate(request);
    if (path == QLatin1String("/pin-login"))
        return pinLogin(request);
    if (path == QLatin1String("/mfalogin"))
        return mfaLogin(request);
    if (path == QLatin1String("/signup"))
        return signUp(recorded.form);
    if (path == QLatin1String("/reset_password_email"))
        return resetPasswordEmail(recorded.form);
    return std::nullopt;
}

// Builds the one answer that the three ways of signing in share: the user's company, the sites of
// that company that are not deleted, and the user. With a second factor asked for, it also opens a
// pending verification that mfaLogin() looks up later.
DevBackend::Reply DevBackend::signInAnswer(const json::object& user, bool withSecondFactor)
{
    const QString cguid = textOf(user, "cguid");
    json::array companies;
    for (const json::object& company : records(QStringLiteral("/companies"))) {
        if (textOf(company, "guid") == cguid)
            companies.push_back(company);
    }
    json::array sites;
    for (const json::object& site : records(QStringLiteral("/sites"))) {
        if (textOf(site, "cguid") == cguid && !hasValue(site, "deleted_at"))
            sites.push_back(site);
    }
    // Works on a copy, so that erasing the password and the second-factor fields leaves the stored
    // user whole.
    json::object answerUser = user;
    answerUser.erase("password");
    answerUser.erase("mfa_enabled");
    answerUser.erase("mfa_enrolled");

    json::object answer;
    answer["company"] = json::object {{"companies", std::move(companies)}};
    answer["user"] = std::move(answerUser);
    json::object siteList;
    // A company without sites is answered with null, not with an empty list.
    if (sites.empty())
        siteList["sites"] = nullptr;
    else
        siteList["sites"] = std::move(sites);
    answer["sites"] = std::move(siteList);
    answer["technicians"] = flagSet(user, "technician") ? 1 : 0;
    if (withSecondFactor) {
        const QString mfaGuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The new guid stands for this attempt and leads back to the user. The client has to
        // return it together with the code.
        m_pendingSecondFactor[mfaGuid] = textOf(user, "guid");
        const bool enrolled = flagSet(user, "mfa_enrolled");
        const QString provisioning
            = QStringLiteral("otpauth://totp/Tuvane:%1?secret=%2&issuer=Tuvane")
                  .arg(QString::fromUtf8(QUrl::toPercentEncoding(textOf(user, "email"))), kDemoSecret);
        json::object entry {{"mfa_guid", mfaGuid.toStdString()}, {"provisioning_url", provisioning.toStdString()},
            {"mfa", enrolled ? 1 : 0}};
        answer["mfa"] = json::object {{"mfa", json::array {std::move(entry)}}};
    }
    return {200, jsonBytes(answer)};
}

// A missing value gives 400 and a wrong one 403. The e-mail is compared without regard to case,
// the password exactly, and a deleted user does not match. Whether the answer asks for a second
// factor depends on the user's mfa_enabled.
DevBackend::Reply DevBackend::authenticate(const HttpRequest& request)
{
    const QString username = request.queryValue(QStringLiteral("username"));
    const QString password = request.queryValue(QStringLiteral("password"));
    if (username.isEmpty())
        return {400, "username Not Provided", "text/plain"};
    if (password.isEmpty())
        return {400, "password Not Provided", "text/plain"};
    for (const json::object& user : records(QStringLiteral("/users"))) {
        if (textOf(user, "email").compare(username, Qt::CaseInsensitive) == 0 && textOf(user, "password") == password
            && !hasValue(user, "deleted_at"))
            return signInAnswer(user, flagSet(user, "mfa_enabled"));
    }
    return {403, "Invalid credentials", "text/plain"};
}

// A PIN is looked up within one company, so two companies can use the same one. This way in does
// not ask for a second factor.
DevBackend::Reply DevBackend::pinLogin(const HttpRequest& request)
{
    const QString pin = request.queryValue(QStringLiteral("pin"));
    const QString cguid = request.queryValue(QStringLiteral("cguid"));
    if (pin.isEmpty())
        return {400, "pin Not Provided", "text/plain"};
    for (const json::object& user : records(QStringLiteral("/users"))) {
        if (textOf(user, "cguid") == cguid && textOf(user, "login_pin") == pin && !hasValue(user, "deleted_at"))
            return signInAnswer(user, false);
    }
    return {403, "Invalid credentials", "text/plain"};
}

// Second half of a sign-in that authenticate() began. A wrong code leaves the verification
// pending, so the client can try again; a right one marks the user as enrolled, uses up the
// verification and gives the sign-in answer without another factor.
DevBackend::Reply DevBackend::mfaLogin(const HttpRequest& request)
{
    const QString code = request.queryValue(QStringLiteral("mfa_code"));
    const QString mfaGuid = request.queryValue(QStringLiteral("mfa_guid"));
    if (code.isEmpty() || mfaGuid.isEmpty())
        return {400, "Missing mfa_guid or mfa_code parameter", "text/plain"};
    const auto pending = m_pendingSecondFactor.find(mfaGuid);
    if (pending == m_pendingSecondFactor.end())
        return {403, "Unknown verification", "text/plain"};
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    bool accepted = false;
    // One step either way for clocks that drift.
    for (const qint64 step : {-30, 0, 30})
        accepted = accepted || totpCode(kDemoSecret, now + step) == code;
    if (!accepted)
        return {403, "Invalid code", "text/plain"};
    const QString usersPath = QStringLiteral("/users");
    // Goes by position, because the change has to be made through recordToChange(), which notes it
    // for the journal; the list that records() returns is read-only.
    for (std::size_t at = 0; at < records(usersPath).size(); ++at) {
        if (textOf(records(usersPath)[at], "guid") != pending->second)
            continue;
        json::object& user = recordToChange(usersPath, at);
        user["mfa_enrolled"] = 1;
        m_pendingSecondFactor.erase(pending);
        save();
        return signInAnswer(user, false);
    }
    return {403, "Unknown user", "text/plain"};
}

// Everything is checked before anything is stored. The company and its user are tied by the new
// company guid, and the company starts with OnBoarded at 0. No site is made, so the first sign-in
// is answered with null for the sites. The phone number may be missing.
DevBackend::Reply DevBackend::signUp(const TextPairs& form)
{
    const QString email = pairValue(form, QStringLiteral("email"));
    for (const char* key : {"fname", "sname", "company_name", "email", "password"}) {
        if (pairValue(form, QString::fromLatin1(key)).isEmpty())
            return {400, QByteArray(key) + " Not Provided", "text/plain"};
    }
    for (const json::object& user : records(QStringLiteral("/users"))) {
        if (textOf(user, "email").compare(email, Qt::CaseInsensitive) == 0) {
            // An e-mail already in use is answered with a redirect to the sign-in page; nothing is
            // stored.
            Reply exists {301, "Account exists", "text/plain"};
            exists.location = "/signin";
            return exists;
        }
    }
    const std::string companyGuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const std::string name = pairValue(form, QStringLiteral("company_name")).toStdString();
    put(QStringLiteral("/companies"),
        json::object {{"guid", companyGuid}, {"name", name}, {"trading_as", name}, {"live", 1}, {"OnBoarded", 0}});
    put(QStringLiteral("/users"),
        json::object {{"guid", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
            {"cguid", companyGuid}, {"fname", pairValue(form, QStringLiteral("fname")).toStdString()},
            {"sname", pairValue(form, QStringLiteral("sname")).toStdString()}, {"email", email.toStdString()},
            {"password", pairValue(form, QStringLiteral("password")).toStdString()},
            {"cellnumber", pairValue(form, QStringLiteral("cellnumber")).toStdString()}, {"live", 1}});
    save();
    return {200, jsonBytes(json::object {{"message", "Account created"}})};
}

DevBackend::Reply DevBackend::resetPasswordEmail(const TextPairs& form)
{
    const QString email = pairValue(form, QStringLiteral("email"));
    for (const json::object& user : records(QStringLiteral("/users"))) {
        // The test for an empty address keeps a form without one from matching a user stored
        // without an e-mail.
        if (!email.isEmpty() && textOf(user, "email").compare(email, Qt::CaseInsensitive) == 0)
            return {200, jsonBytes(json::object {{"message", "Reset e-mail sent"}})};
    }
    return {404, "No account", "text/plain"};
}
