/*
 * Builds the card service's SOAP requests and reads its replies and stored messages. The three
 * request builders hand a callback to one shared function, which writes the envelope around the
 * children that the callback writes. The repeat count functions edit a finished advice as text and
 * leave the rest of it untouched, so they depend on how the writer spells that element. Reading
 * goes the other way: parse walks the XML once and keeps the first value under a name, and first
 * looks it up.
 */
#include "blocs/soap_envelope.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <functional>
#include <vector>

// Takes host and port from the service URL but fixes scheme and path, so an https address with
// port 8443 still gives an http namespace with port 8443. A URL without a port reports -1, and
// setting -1 leaves the port out.
QString eftNamespaceFor(const QUrl& serviceUrl)
{
    QUrl ns;
    ns.setScheme(QStringLiteral("http"));
    ns.setHost(serviceUrl.host().isEmpty() ? QStringLiteral("localhost") : serviceUrl.host());
    ns.setPort(serviceUrl.port());
    ns.setPath(QStringLiteral("/EFT"));
    return ns.toString();
}

QString adviceTypeText(AdvType type)
{
    return type == AdvType::finalise ? QStringLiteral("Final") : QStringLiteral("Reverse");
}

namespace {

QString soapTime(const QDateTime& now)
{
    return now.toString(QStringLiteral("HH:mm:ss"));
}

// The year is added as a plain number, followed by month and day in two digits: 5 March 2024 gives
// "2024-03-05".
QString soapDate(const QDateTime& now)
{
    return QString::number(now.date().year()) + now.toString(QStringLiteral("-MM-dd"));
}

using BodyWriter = std::function<void(QXmlStreamWriter&)>;

// Runs writeChildren at once, before returning, so the builders' callbacks may capture their
// arguments by reference. The text carries no XML declaration.
SoapEnvelopeResult envelope(const QString& eftNamespace, const char* requestName, const BodyWriter& writeChildren)
{
    const QString soapNs = QString::fromLatin1(kSoapEnvelopeNamespace);
    QString out;
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(false);
    // Both prefixes are declared before the first element, which puts the declarations on Envelope
    // and lets the elements inside use them.
    writer.writeNamespace(soapNs, QStringLiteral("soapenv"));
    writer.writeNamespace(eftNamespace, QStringLiteral("eft"));
    writer.writeStartElement(soapNs, QStringLiteral("Envelope"));
    writer.writeEmptyElement(soapNs, QStringLiteral("Header"));
    writer.writeStartElement(soapNs, QStringLiteral("Body"));
    writer.writeStartElement(eftNamespace, QString::fromLatin1(requestName));
    writeChildren(writer);
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndElement();
    return {out};
}

void text(QXmlStreamWriter& writer, const char* name, const QString& value)
{
    writer.writeTextElement(QString::fromLatin1(name), value);
}

void timeAndDate(QXmlStreamWriter& writer, const QDateTime& now)
{
    text(writer, "Time", soapTime(now));
    text(writer, "Date", soapDate(now));
}

} // namespace

SoapEnvelopeResult buildNetworkEnvelope(const QString& eftNamespace, const QDateTime& now)
{
    return envelope(eftNamespace, kNetworkRequest, [&](QXmlStreamWriter& w) {
        timeAndDate(w, now);
        text(w, "STAN", QStringLiteral("123456"));
        text(w, "EchoData", QString::fromLatin1(kEchoData));
        text(w, "NWReqType", QStringLiteral("301"));
    });
}

SoapEnvelopeResult buildAuthEnvelope(const QString& eftNamespace, const QDateTime& now, const AuthRequestValues& v)
{
    return envelope(eftNamespace, kAuthRequest, [&](QXmlStreamWriter& w) {
        timeAndDate(w, now);
        w.writeStartElement(QStringLiteral("Merchant"));
        text(w, "MerchantID", v.merchantId);
        text(w, "TerminalID", v.terminalId);
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("TransID"));
        text(w, "RRN", v.rrn);
        text(w, "EchoData", QString::fromLatin1(kEchoData));
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("TransDetail"));
        text(w, "Condition", QStringLiteral("00"));
        text(w, "Type", v.type);
        text(w, "Currency", v.currency);
        text(w, "AmountTotal", v.amountCents);
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("CardDetail"));
        text(w, "POSEntry", QStringLiteral("000"));
        text(w, "AccountType", QStringLiteral("00"));
        w.writeEndElement();
    });
}

SoapEnvelopeResult buildAdviceEnvelope(
    const QString& eftNamespace, const QDateTime& now, AdvType type, const AdviceSourceValues& v)
{
    return envelope(eftNamespace, kAdviceRequest, [&](QXmlStreamWriter& w) {
        timeAndDate(w, now);
        w.writeStartElement(QStringLiteral("Merchant"));
        text(w, "MerchantID", v.merchantId);
        text(w, "TerminalID", v.terminalId);
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("TransID"));
        text(w, "RRN", v.rrn);
        text(w, "EchoData", QString::fromLatin1(kEchoData));
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("TransDetail"));
        text(w, "Type", adviceTypeText(type));
        text(w, "RepeatCount", QStringLiteral("0"));
        text(w, "AuthID", v.authId);
        text(w, "ResponseCode", v.responseCode);
        text(w, "AmountTotal", v.amountTotal);
        w.writeEndElement();
    });
}

namespace {

// Our own writer puts the element without a prefix, its count as digits alone.
QRegularExpressionMatch repeatCountIn(const QString& adviceXml)
{
    // Nine digits at most keep the number within an int: 999999999 is below 2147483647. A message
    // with a longer count is treated as one without.
    static const QRegularExpression count(QStringLiteral("<RepeatCount>([0-9]{1,9})</RepeatCount>"));
    return count.match(adviceXml);
}

} // namespace

std::optional<int> adviceRepeatCount(const QString& adviceXml)
{
    const QRegularExpressionMatch found = repeatCountIn(adviceXml);
    if (!found.hasMatch())
        return std::nullopt;
    return found.captured(1).toInt();
}

QString adviceWithRepeatCount(const QString& adviceXml, int count)
{
    const QRegularExpressionMatch found = repeatCountIn(adviceXml);
    if (!found.hasMatch())
        return adviceXml;
    QString next = adviceXml;
    // Replaces just the captured digits by position, so a count of 9 can grow to 10 and the rest
    // of the text stays as it was.
    next.replace(found.capturedStart(1), found.capturedLength(1), QString::number(count));
    return next;
}

QString adviceAsRepeat(const QString& adviceXml)
{
    const std::optional<int> count = adviceRepeatCount(adviceXml);
    return count ? adviceWithRepeatCount(adviceXml, *count + 1) : adviceXml;
}

QString buildErrorXmlResponse(const QString& code, const QString& description)
{
    QString out = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>)");
    QXmlStreamWriter writer(&out);
    writer.writeStartElement(QStringLiteral("Response"));
    writer.writeTextElement(QStringLiteral("ResponseCode"), code);
    writer.writeTextElement(QStringLiteral("ResponseDesc"), description);
    writer.writeEndElement();
    return out;
}

SoapDocument SoapDocument::parse(const QString& text)
{
    SoapDocument doc;
    doc.m_text = text;
    QXmlStreamReader reader(text);
    // The elements that are open; those that are the first of their name collect their text.
    struct Open
    {
        QString name;
        bool collects;
        bool isBody;
    };
    // Three containers work together: `open` and `collecting` grow and shrink in step with the
    // nesting, while `collected` only grows, so that an index into it stays valid.
    std::vector<Open> open;
    std::vector<QString> collected;
    std::vector<int> collecting; // indexes into `collected`, per open element, or -1
    bool sawElement = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            throw XmlReadError("XML with a document type declaration is refused");
        case QXmlStreamReader::StartElement: {
            sawElement = true;
            const QString name = reader.qualifiedName().toString();
            // Body is matched by local name, whatever its prefix. The empty check keeps the first
            // child's name when more children follow.
            if (!open.empty() && open.back().isBody && doc.m_messageType.isEmpty())
                doc.m_messageType = reader.name().toString();
            // Claiming the name at the start tag makes document order count, so an inner element
            // of the same name does not collect for itself.
            const bool first = !doc.m_first.contains(name);
            if (first)
                doc.m_first.insert(name, QString());
            open.push_back({name, first, reader.name() == QLatin1String("Body")});
            collecting.push_back(first ? int(collected.size()) : -1);
            if (first)
                collected.push_back(QString());
            break;
        }
        case QXmlStreamReader::Characters: {
            const auto chars = reader.text();
            // Text goes to each open collecting element, not just the innermost, so a parent's
            // value joins the text of its descendants: with 1 directly in A and 2 in its child B,
            // A reads "12" and B reads "2".
            for (int index : collecting) {
                if (index >= 0)
                    collected[std::size_t(index)] += chars;
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.empty()) {
                if (collecting.back() >= 0)
                    doc.m_first[open.back().name] = collected[std::size_t(collecting.back())];
                open.pop_back();
                collecting.pop_back();
            }
            break;
        default:
            break;
        }
    }
    // A syntax error also ends the loop, so it has to be told apart from a proper end here.
    if (reader.hasError())
        throw XmlReadError(reader.errorString().toStdString());
    if (!sawElement)
        throw XmlReadError("Empty XML document");
    return doc;
}

// No value means the name did not occur; an element that occurred without text gives an empty
// string.
std::optional<QString> SoapDocument::first(const QString& name) const
{
    const auto found = m_first.constFind(name);
    if (found == m_first.constEnd())
        return std::nullopt;
    return *found;
}
