/*
 * Maps a payment method to its fields and translates its category both ways. On the way in,
 * categoryFromText turns the backend's text into the stored number; on the way out, tenderTypeName
 * turns that number into the enum's name for the computed entry "tenderType".
 */
#include "models/tender_type.h"

#include <stdexcept>

namespace {

// The backend sends the category as text ("Cash", "Tuvane Pay"); an unknown one fails the whole reader.
std::optional<qint64> categoryFromText(const boost::json::value* value)
{
    const std::optional<QString> text = JsonIn::text(value);
    // No text leaves the category empty, which tenderType() later reads as cash.
    if (!text)
        return std::nullopt;
    try {
        // "Tuvane Pay" is lower-cased, found among the accepted texts and stored as 4.
        return TenderTypeEnumExtension::fromString(*text);
    } catch (const std::invalid_argument& error) {
        // The message quotes the rejected text in UTF-8, so it is decoded the same way to keep
        // letters outside ASCII.
        throw JsonConversionError(QString::fromUtf8(error.what()));
    }
}

// A stored category of 4 gives "tuvanepay". One outside 0 to 13 makes tenderType() throw
// std::invalid_argument, which is not caught here.
boost::json::value tenderTypeName(const TenderType& record)
{
    return RecordJsonText::fromQString(TenderTypeEnumExtension::name(record.tenderType()));
}

} // namespace

const FieldTable<TenderType>& TenderType::fields()
{
    using F = FieldTable<TenderType>;
    // The computed entry has no field number and no JSON key: it is derived from category, which
    // is the value to change.
    static const F table(QStringLiteral("TenderType"),
        {
            F::field<&TenderType::id>(0, "id").in("id", JsonIn::integer),
            F::field<&TenderType::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&TenderType::cguid>(2, "cguid").in("cguid", JsonIn::text),
            F::field<&TenderType::name>(3, "name").in("name", JsonIn::text),
            F::field<&TenderType::category>(4, "category").in("category", categoryFromText),
            F::field<&TenderType::index>(5, "index").in("index", JsonIn::integer),
            // Kept as the backend's text, unlike the catalogue records' integer live.
            F::field<&TenderType::live>(6, "live").in("live", JsonIn::text),
            F::field<&TenderType::createdAt>(7, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&TenderType::updatedAt>(8, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&TenderType::deletedAt>(9, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::syncFlag<&TenderType::isUploaded>(10, "isUploaded").notWritten(),
            F::syncFlag<&TenderType::isSynced>(11, "isSynced").notWritten(),
            F::computed("tenderType", tenderTypeName),
        });
    return table;
}
