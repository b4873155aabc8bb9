/*
 * Completes card-terminal advices on their way into the backend and seeds the demo company's card
 * terminal. An advice form comes in as key and value pairs, the two numbers are read out of its
 * XML message, and a copy with the lacking pairs added goes back to the caller, which stores it.
 * The seeding works on the backend's records directly and looks for each guid first, so that it
 * can run again over data it has already filled.
 */
#include "advice_endpoints.h"

#include "dev_backend.h"

#include <QUrl>

#include <QXmlStreamReader>

namespace {

QString formText(const TextPairs& form, const QString& key)
{
    for (const auto& [name, value] : form) {
        if (name == key)
            return value;
    }
    return {};
}

bool hasKey(const TextPairs& form, const QString& key)
{
    for (const auto& pair : form) {
        if (pair.first == key)
            return true;
    }
    return false;
}

} // namespace

TextPairs withAdviceNumbers(const TextPairs& form)
{
    const QString xml = formText(form, QStringLiteral("xml"));
    // A form that brings sync flags but no message has nothing to read, and goes through
    // unchanged; further down it could still gain an isUploaded it did not send.
    if (xml.isEmpty() && hasKey(form, QStringLiteral("isSynced")))
        return form;
    QString merchant;
    QString terminal;
    bool haveMerchant = false;
    bool haveTerminal = false;
    QXmlStreamReader reader(xml);
    // Stops as soon as both numbers are found. Broken XML also ends the loop, because the reader
    // reports its end on an error, and what was found before the error is kept.
    while (!reader.atEnd() && !(haveMerchant && haveTerminal)) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        // The first element of each name counts. The flag is kept apart from the text, so that an
        // element present but empty still counts as found.
        if (!haveMerchant && reader.qualifiedName() == QLatin1String("MerchantID")) {
            merchant = reader.readElementText();
            haveMerchant = true;
        } else if (!haveTerminal && reader.qualifiedName() == QLatin1String("TerminalID")) {
            terminal = reader.readElementText();
            haveTerminal = true;
        }
    }
    TextPairs out = form;
    // What the backend holds is in step with it, for whichever till reads it next.
    for (const char* flag : {"isSynced", "isUploaded"}) {
        // A value the form brings itself wins over the one added here; the same holds for the two
        // numbers below.
        if (!hasKey(form, QString::fromLatin1(flag)))
            out.append({QString::fromLatin1(flag), QStringLiteral("true")});
    }
    if (haveMerchant && !hasKey(form, QStringLiteral("mid")))
        out.append({QStringLiteral("mid"), merchant});
    if (haveTerminal && !hasKey(form, QStringLiteral("tid")))
        out.append({QStringLiteral("tid"), terminal});
    return out;
}

namespace {

// Compares guids as text over the whole list. A record whose guid is missing or is not a string
// does not match.
bool holds(const DevBackend& backend, const QString& path, const std::string& guid)
{
    for (const boost::json::object& record : backend.records(path)) {
        const boost::json::value* held = record.if_contains("guid");
        if (held && held->is_string() && held->get_string() == guid)
            return true;
    }
    return false;
}

} // namespace

void seedDemoCardTerminal(DevBackend& backend, const QString& serviceUrl)
{
    const std::string company = "demo-company-0001";
    const std::string url = serviceUrl.toStdString();
    const std::string clientType = QUrl(serviceUrl).scheme().startsWith(QLatin1String("ws")) ? "WSS" : "WS";
    const std::pair<const char*, std::string> settings[] = {
        {"merchant_id", "100001"},
        {"terminal_id", "T0001"},
        {"vuvez_url", url},
        {"vuvez_timeout", "60000"},
        {"vuvez_client_type", clientType},
        {"vuvez_currency_code", "ZAR"},
        {"vuvez_auth_approve_codes", "00,08,10,11,16"},
        {"vuvez_auth_reverse_codes", "68"},
        {"vuvez_adv_approve_codes", "00,25"},
    };
    for (const char* site : {"demo-site-0001", "demo-site-0002"}) {
        for (const auto& [key, value] : settings) {
            // The guid is built from the setting and the site, such as
            // "demo-card-terminal_id-demo-site-0001", so a later run finds its own records: 9
            // settings at 2 sites make 18.
            const std::string guid = std::string("demo-card-") + key + "-" + site;
            if (holds(backend, QStringLiteral("/settings"), guid))
                continue;
            backend.addRecord(QStringLiteral("/settings"),
                {{"guid", guid}, {"cguid", company}, {"sguid", site}, {"setting", key}, {"value", value},
                    {"active", 1}});
        }
    }
    // seedDemo() stores a payment method under this same guid, so after it nothing is added here.
    if (!holds(backend, QStringLiteral("/tender_types"), "demo-tender-pax"))
        backend.addRecord(QStringLiteral("/tender_types"),
            {{"guid", "demo-tender-pax"}, {"cguid", company}, {"name", "PAX"}, {"category", "pax"}, {"index", 3},
                {"live", "1"}});
}
