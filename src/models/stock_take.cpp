/*
 * Describes a stock count as a table in which an entry ties a struct member to a number, a name
 * and, through in(), the backend's JSON key and the JsonIn reader for its value. The quantities
 * are read with decimalText into Maybe<double>, and difference is taken as sent, not worked out
 * from expected and actual.
 */
#include "models/stock_take.h"

// A JSON key can differ from the member's name: "device_id" fills deviceId, field 9, as text. When
// renaming a member, keep the key string, because that is what the backend sends.
const FieldTable<StockTake>& StockTake::fields()
{
    using F = FieldTable<StockTake>;
    // Built on the first call and shared by later ones. The two sync flags have no in() key, so
    // this table takes no value for them from JSON.
    static const F table(QStringLiteral("StockTake"),
        {
            F::field<&StockTake::id>(0, "id").in("id", JsonIn::integer),
            F::field<&StockTake::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&StockTake::sguid>(2, "sguid").in("sguid", JsonIn::text),
            F::field<&StockTake::type>(3, "type").in("type", JsonIn::integer),
            F::field<&StockTake::expected>(4, "expected").in("expected", JsonIn::decimalText),
            F::field<&StockTake::actual>(5, "actual").in("actual", JsonIn::decimalText),
            F::field<&StockTake::difference>(6, "difference").in("difference", JsonIn::decimalText),
            F::field<&StockTake::total>(7, "total").in("total", JsonIn::decimalText),
            F::field<&StockTake::status>(8, "status").in("status", JsonIn::integer),
            F::field<&StockTake::deviceId>(9, "deviceId").in("device_id", JsonIn::text),
            F::field<&StockTake::createdAt>(10, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&StockTake::updatedAt>(11, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&StockTake::deletedAt>(12, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::field<&StockTake::supplierGuid>(13, "supplierGuid").in("supplier_guid", JsonIn::text),
            F::field<&StockTake::brandGuid>(14, "brandGuid").in("brand_guid", JsonIn::text),
            F::field<&StockTake::categoryGuid>(15, "categoryGuid").in("category_guid", JsonIn::text),
            F::syncFlag<&StockTake::isUploaded>(16, "isUploaded").notWritten(),
            F::syncFlag<&StockTake::isSynced>(17, "isSynced").notWritten(),
        });
    return table;
}
