#pragma once

// The SOAP 1.1 messages of the card-payment service: written with QXmlStreamWriter (every value
// escaped), read with QXmlStreamReader (documents with a DTD are refused).

#include "models/adv_type.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUrl>
#include <optional>
#include <stdexcept>

inline constexpr const char* kSoapEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kEchoData = "TuvanePOS";

// The card service's namespace: a URI on the service's own host whose path is "/EFT".
QString eftNamespaceFor(const QUrl& serviceUrl);

// The request element names, which are also the message types the service dispatches on.
inline constexpr const char* kNetworkRequest = "eftNetworkReq";
inline constexpr const char* kAuthRequest = "eftAuthReq";
inline constexpr const char* kAdviceRequest = "eftAdvReq";
// The reply of an advice names its message type so.
inline constexpr const char* kAdviceReply = "eftAdvResp";

struct SoapEnvelopeResult
{
    QString document;
};

struct AuthRequestValues
{
    QString merchantId; // padded already
    QString terminalId;
    QString rrn;
    QString type; // "00" sale, "20" refund
    QString currency; // ISO 4217 numeric
    QString amountCents; // digits only
};

struct AdviceSourceValues
{
    QString merchantId;
    QString terminalId;
    QString rrn;
    QString authId;
    QString responseCode;
    QString amountTotal;
};

SoapEnvelopeResult buildNetworkEnvelope(const QString& eftNamespace, const QDateTime& now);
SoapEnvelopeResult buildAuthEnvelope(
    const QString& eftNamespace, const QDateTime& now, const AuthRequestValues& values);
SoapEnvelopeResult buildAdviceEnvelope(
    const QString& eftNamespace, const QDateTime& now, AdvType type, const AdviceSourceValues& values);
// The advice message as its next send: a RepeatCount one higher, so that the card service knows it
// may have had the advice already. Unchanged when the message carries no RepeatCount.
QString adviceAsRepeat(const QString& adviceXml);
// The advice message's RepeatCount; none when it carries none.
std::optional<int> adviceRepeatCount(const QString& adviceXml);
// The message with that RepeatCount; unchanged when it carries none.
QString adviceWithRepeatCount(const QString& adviceXml, int count);
// "<?xml …?><Response><ResponseCode>…</ResponseCode><ResponseDesc>…</ResponseDesc></Response>".
QString buildErrorXmlResponse(const QString& code, const QString& text);
// The advice's Type element: "Final" or "Reverse".
QString adviceTypeText(AdvType type);

class XmlReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A parsed reply or stored message. A value is the text content of the first element, in document
// order, whose name as written equals the wanted name exactly ("RRN" never matches "eft:RRN").
class SoapDocument
{
public:
    // Fails with XmlReadError for text that is not well-formed XML, and for any document with a DTD.
    static SoapDocument parse(const QString& text);

    const QString& text() const { return m_text; }
    std::optional<QString> first(const QString& name) const;
    QString firstOrEmpty(const QString& name) const { return first(name).value_or(QString()); }
    // The local name of the SOAP Body's first child ("eftAuthReq"); empty for a document without one.
    const QString& messageType() const { return m_messageType; }

private:
    QString m_text;
    QHash<QString, QString> m_first;
    QString m_messageType;
};
