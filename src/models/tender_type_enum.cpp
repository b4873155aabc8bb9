/*
 * Converts payment categories between enum value, stored number, text, label and icon key. Two
 * constant tables drive it: tenderTypes is indexed directly by the enum's number, and
 * acceptedTexts is searched for incoming text. A new category needs an enumerator, a row at the
 * same position and its accepted texts, all changed together.
 */
#include "models/tender_type_enum.h"

#include <QLatin1StringView>
#include <iterator>
#include <stdexcept>

namespace {

struct TenderTypeRow
{
    TenderTypeEnum type;
    const char* name;
    const char* label;
    const char* iconName;
};

// In category order: a row's position is its value.
constexpr TenderTypeRow tenderTypes[] = {
    {TenderTypeEnum::cash, "cash", "Cash", "banknotes"},
    {TenderTypeEnum::card, "card", "Card", "credit_card"},
    {TenderTypeEnum::account, "account", "Account", "wallet"},
    {TenderTypeEnum::eft, "eft", "EFT", "bank"},
    {TenderTypeEnum::tuvanepay, "tuvanepay", "TuvanePay", "smartphone"},
    {TenderTypeEnum::bluemobi, "bluemobi", "BlueMobi", "smartphone"},
    {TenderTypeEnum::masterpass, "masterpass", "MasterPass", "qr_code"},
    {TenderTypeEnum::snapscan, "snapscan", "SnapScan", "qr_code"},
    {TenderTypeEnum::zapper, "zapper", "Zapper", "qr_code"},
    {TenderTypeEnum::sureswipe, "sureswipe", "Sureswipe", "smartphone"},
    {TenderTypeEnum::tips, "tips", "Tips", "tips"},
    {TenderTypeEnum::loyalty, "loyalty", "Loyalty", "loyalty_card"},
    {TenderTypeEnum::innervation, "innervation", "Innervation", "smartphone"},
    {TenderTypeEnum::pax, "pax", "PAX", "smartphone"},
};

// Stops the build if a row is out of place: with card and account swapped, row 1 would hold value
// 2. It checks only the rows present, so a new last enumerator needs its row added by hand.
static_assert(
    [] {
        for (std::size_t i = 0; i < std::size(tenderTypes); ++i) {
            if (std::size_t(tenderTypes[i].type) != i)
                return false;
        }
        return true;
    }(),
    "tender types are listed in category order");

// Several texts may share one number, as "acc" and "account" do. Entries must be lower case,
// because only the incoming text is lower-cased before the comparison.
struct AcceptedText
{
    const char* text;
    int value;
};

// Every label lower-cased is among them, so a label reads back as its own category.
constexpr AcceptedText acceptedTexts[] = {
    {"cash", 0},
    {"card", 1},
    {"acc", 2},
    {"account", 2},
    {"eft", 3},
    {"tuvanepay", 4},
    {"tuvane pay", 4},
    {"bluemobi", 5},
    {"blumobi", 5},
    {"masterpass", 6},
    {"snapscan", 7},
    {"zapper", 8},
    {"sureswipe", 9},
    {"tips", 10},
    {"loyalty", 11},
    {"innervation", 12},
    {"pax", 13},
};

// Does no range check, so the argument must be a real enumerator; numbers from records go through
// fromValue first.
const TenderTypeRow& rowOf(TenderTypeEnum type)
{
    return tenderTypes[int(type)];
}

} // namespace

TenderTypeEnum TenderTypeEnumExtension::fromValue(qint64 value)
{
    // The check is done on the full 64-bit value before indexing, so -1 and 14 are both refused
    // and a huge number cannot wrap round to a valid row.
    if (value < 0 || value >= qint64(std::size(tenderTypes)))
        throw std::invalid_argument("Invalid tender type value");
    return tenderTypes[value].type;
}

int TenderTypeEnumExtension::fromString(const QString& text)
{
    const QString lower = text.toLower();
    for (const AcceptedText& accepted : acceptedTexts) {
        // The whole text must match: " cash" with a leading space or an empty string falls through
        // to the throw.
        if (lower == QLatin1StringView(accepted.text))
            return accepted.value;
    }
    // Quotes the text as it came in, not the lower-cased copy.
    throw std::invalid_argument(QStringLiteral("Invalid tender type value: %1").arg(text).toStdString());
}

int TenderTypeEnumExtension::value(TenderTypeEnum type)
{
    return int(type);
}

QString TenderTypeEnumExtension::label(TenderTypeEnum type)
{
    return QString::fromLatin1(rowOf(type).label);
}

QString TenderTypeEnumExtension::iconName(TenderTypeEnum type)
{
    return QString::fromLatin1(rowOf(type).iconName);
}

QString TenderTypeEnumExtension::name(TenderTypeEnum type)
{
    return QString::fromLatin1(rowOf(type).name);
}

QString TenderTypeEnumExtension::toString(TenderTypeEnum type)
{
    return QStringLiteral("TenderTypeEnum.") + name(type);
}

const QList<TenderTypeEnum>& TenderTypeEnumExtension::values()
{
    // Filled once from tenderTypes, so the list follows the table's order without a second list to
    // maintain.
    static const QList<TenderTypeEnum> all = [] {
        QList<TenderTypeEnum> list;
        for (const TenderTypeRow& row : tenderTypes)
            list.append(row.type);
        return list;
    }();
    return all;
}
