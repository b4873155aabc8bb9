/*
 * Ties the members of a stock take line to their field numbers, names and backend keys, and
 * supplies the one custom reader the line needs, for its counted flag. That flag is a plain bool
 * while the backend uses a number, so countedFlag turns the number into true or false as the table
 * is applied.
 */
#include "models/stock_take_line.h"

namespace {

// The backend returns the flag as the integer 1 or 0.
bool countedFlag(const boost::json::value* value)
{
    // Only 1 gives true; 0 or 2 gives false, so a line counts as counted on the exact value alone.
    return JsonIn::wholeInteger(value) == 1;
}

} // namespace

// Key spelling follows the backend and is not uniform: "stocktakeguid" and "pguid" stand beside
// "created_at". Do not even them out, or stocktakeGuid and productGuid would no longer be filled.
const FieldTable<StockTakeLine>& StockTakeLine::fields()
{
    using F = FieldTable<StockTakeLine>;
    // checked stays an integer as received, whereas counted goes through countedFlag; the two are
    // separate fields, 8 and 12.
    static const F table(QStringLiteral("StockTakeLine"),
        {
            F::field<&StockTakeLine::id>(0, "id").in("id", JsonIn::integer),
            F::field<&StockTakeLine::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&StockTakeLine::stocktakeGuid>(2, "stocktakeGuid").in("stocktakeguid", JsonIn::text),
            F::field<&StockTakeLine::productGuid>(3, "productGuid").in("pguid", JsonIn::text),
            F::field<&StockTakeLine::expected>(4, "expected").in("expected", JsonIn::decimalText),
            F::field<&StockTakeLine::actual>(5, "actual").in("actual", JsonIn::decimalText),
            F::field<&StockTakeLine::difference>(6, "difference").in("difference", JsonIn::decimalText),
            F::field<&StockTakeLine::note>(7, "note").in("note", JsonIn::text),
            F::field<&StockTakeLine::checked>(8, "checked").in("checked", JsonIn::integer),
            F::field<&StockTakeLine::createdAt>(9, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&StockTakeLine::updatedAt>(10, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&StockTakeLine::deletedAt>(11, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::field<&StockTakeLine::counted>(12, "counted").in("counted", countedFlag),
            F::syncFlag<&StockTakeLine::isUploaded>(13, "isUploaded").notWritten(),
            F::syncFlag<&StockTakeLine::isSynced>(14, "isSynced").notWritten(),
        });
    return table;
}
