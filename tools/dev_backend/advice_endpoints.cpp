#include "advice_endpoints.h"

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
    if (xml.isEmpty() && hasKey(form, QStringLiteral("isSynced")))
        return form;
    QString merchant;
    QString terminal;
    bool haveMerchant = false;
    bool haveTerminal = false;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd() && !(haveMerchant && haveTerminal)) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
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
        if (!hasKey(form, QString::fromLatin1(flag)))
            out.append({QString::fromLatin1(flag), QStringLiteral("true")});
    }
    if (haveMerchant && !hasKey(form, QStringLiteral("mid")))
        out.append({QStringLiteral("mid"), merchant});
    if (haveTerminal && !hasKey(form, QStringLiteral("tid")))
        out.append({QStringLiteral("tid"), terminal});
    return out;
}
