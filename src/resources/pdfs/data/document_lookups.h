#pragma once

#include "store/box.h"

#include <QString>
#include <memory>
#include <optional>

class Community;
class Site;
class User;

// The lookups every document's gathering shares: first match in box order, an empty record when
// nothing matches, and the texts formed from them.
namespace document_lookups {

template<class T, class Key>
std::shared_ptr<T> firstWhere(Box* box, Key key, const std::optional<QString>& wanted)
{
    if (box && wanted) {
        std::shared_ptr<T> found;
        box->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
            if (found)
                return;
            auto typed = std::dynamic_pointer_cast<T>(record);
            if (typed && typed.get()->*key == wanted)
                found = std::move(typed);
        });
        if (found)
            return found;
    }
    return std::make_shared<T>();
}

// Up to four parts joined with two spaces, which the documents print as line breaks.
template<class R>
QString joinAddress(const R& record)
{
    const auto value = [](const std::optional<QString>& field) { return field.value_or(QString()); };
    const auto pair = [](const QString& a, const QString& b) {
        if (!a.isEmpty() && !b.isEmpty())
            return a + QStringLiteral(", ") + b;
        return a.isEmpty() ? b : a;
    };
    QStringList parts;
    for (const QString& part : {value(record.address1), pair(value(record.address2), value(record.address3)),
             pair(value(record.city), value(record.states)), pair(value(record.countryCode), value(record.zip))}) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QStringLiteral("  "));
}

QString cashierName(const User& cashier);
QString contactName(const Community& customer);
QString twoDecimals(double value);

} // namespace document_lookups
