/*
 * Turns the backend's status codes and reply bodies into the words or the outcome for the user.
 * The two toast functions go from the specific to the general: an exact body text first, then the
 * bare status, then a closing catch-all, so the order of their tests matters. Sign-in, second
 * factor and sign-up share rateLimitMessage() for a 429. No state is kept between calls.
 */
#include "flows/auth/auth_messages.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

namespace {

// Strings come out without JSON quotes, so a code sent as "E7" or as the number 7 reads equally
// well inside a sentence.
QString valueText(const boost::json::value& value)
{
    switch (value.kind()) {
    case boost::json::kind::string:
        return QString::fromUtf8(value.get_string().data(), qsizetype(value.get_string().size()));
    case boost::json::kind::int64:
        return QString::number(value.get_int64());
    case boost::json::kind::uint64:
        return QString::number(value.get_uint64());
    case boost::json::kind::double_:
        // QString::number() keeps six significant digits by default, so 1234567.5 reads
        // "1.23457e+06".
        return QString::number(value.get_double());
    case boost::json::kind::bool_:
        return value.get_bool() ? QStringLiteral("true") : QStringLiteral("false");
    case boost::json::kind::null:
        return QStringLiteral("null");
    default: {
        // Objects and arrays as their JSON text.
        return QString::fromStdString(boost::json::serialize(value));
    }
    }
}

// Treats a missing key and a JSON null alike, so a null reason lets rateLimitMessage() go on to
// the next field. The result points into the object and must not outlive it.
const boost::json::value* present(const boost::json::object& object, const char* key)
{
    const boost::json::value* value = object.if_contains(key);
    return value && !value->is_null() ? value : nullptr;
}

} // namespace

QString rateLimitMessage(const QByteArray& body)
{
    // With an error code passed in, malformed JSON is reported there instead of being thrown, and
    // a plain text body such as "Slow down" is then shown unchanged.
    boost::system::error_code error;
    const boost::json::value parsed
        = boost::json::parse(boost::json::string_view(body.constData(), size_t(body.size())), error);
    if (error || !parsed.is_object())
        return QString::fromUtf8(body);
    const boost::json::object& object = parsed.get_object();
    const auto* reason = present(object, "reason");
    const auto* code = present(object, "reason_code");
    // For example, {"reason":"Too many tries","reason_code":12} gives "Too many tries (12)". A
    // code without a reason is not used: {"reason_code":12} falls through and the whole body is
    // shown.
    if (reason && code)
        return QStringLiteral("%1 (%2)").arg(valueText(*reason), valueText(*code));
    if (reason)
        return valueText(*reason);
    if (const auto* errorValue = present(object, "error"))
        return valueText(*errorValue);
    return QString::fromUtf8(body);
}

AuthToast signInFailureToast(int status, const QByteArray& body)
{
    // The body has to match exactly, capitals included; with even a trailing newline it would miss
    // and get the general 400 text below.
    if (status == 400 && body == "username Not Provided")
        return {AuthTexts::errorTitle, QStringLiteral("No email provided, please try again.")};
    if (status == 400 && body == "password Not Provided")
        return {AuthTexts::errorTitle, QStringLiteral("No password provided, please try again.")};
    if (status == 400)
        return {QStringLiteral("Bad request."), QStringLiteral("Please check your email and password, and try again.")};
    if (status == 403)
        return {QStringLiteral("Invalid credentials."),
            QStringLiteral("Please check your email and password, and try again.")};
    if (status == 429)
        return {AuthTexts::errorTitle, rateLimitMessage(body)};
    return {AuthTexts::errorTitle, QStringLiteral("Sign in failed. Please check your credentials and try again.")};
}

// Follows the same order as signInFailureToast(): the 400 with a known body must be tested before
// the bare 400, which would otherwise take every such answer.
AuthToast secondFactorFailureToast(int status, const QByteArray& body)
{
    if (status == 400 && body == "Missing mfa_guid or mfa_code parameter")
        return {AuthTexts::errorTitle, QStringLiteral("No verification code provided, please try again.")};
    if (status == 400)
        return {QStringLiteral("Bad request."), QStringLiteral("Please enter a verification code, and try again.")};
    if (status == 403)
        return {QStringLiteral("Invalid credentials."),
            QStringLiteral("Please check your verification code, and try again.")};
    if (status == 429)
        return {AuthTexts::errorTitle, rateLimitMessage(body)};
    return {AuthTexts::errorTitle, QStringLiteral("MFA verification failed. Please try again.")};
}

// Writes to message only when the outcome is failed, so the pointer must be valid and the caller's
// text stays untouched for the other two outcomes.
SignUpOutcome signUpOutcome(int status, const QByteArray& body, QString* message)
{
    const QString failed = QStringLiteral("We were not able to create your account, please try again.");
    // Status 200 alone is not success. An object holding the key "mfa" counts as failed whatever
    // its value, even null, and so does an array or an empty body; {} counts as an account
    // created.
    if (status == 200) {
        boost::system::error_code error;
        const boost::json::value parsed
            = boost::json::parse(boost::json::string_view(body.constData(), size_t(body.size())), error);
        // A 200 that is not a JSON object is not the backend's success answer.
        if (!error && parsed.is_object() && !parsed.get_object().contains("mfa"))
            return SignUpOutcome::accountCreated;
        *message = failed;
        return SignUpOutcome::failed;
    }
    if (status == 301)
        return SignUpOutcome::accountExists;
    *message = status == 429 ? rateLimitMessage(body) : failed;
    return SignUpOutcome::failed;
}

// Only 404 has words of its own; other statuses, 429 and 500 among them, share the general text.
QString passwordResetFailureMessage(int status)
{
    if (status == 404)
        return QStringLiteral("We can't find an account matching the email provided, please try again.");
    return QStringLiteral("Something went wrong, please try again.");
}

QString AuthTexts::tooManyPinMessage(int seconds)
{
    return QStringLiteral("Too many incorrect PINs. Please wait %1 seconds, or sign in with your email and password.")
        .arg(seconds);
}
