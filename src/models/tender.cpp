/*
 * Maps a payment, including the card terminal's results, to field numbers, names and backend keys.
 * Number and position are separate things here: the number identifies the entry, while the place
 * in the list sets the order of writing. The amount is read as a decimal and the terminal's values
 * as text, so codes such as "00" keep their leading zero.
 */
#include "models/tender.h"

// The first entries run 0, 1, 11, 2, 3, and so on; sorting them by number would move sguid to
// twelfth place and change the written order. The numbers 0 to 30 are all taken, so a new field
// needs 31 or higher. Unlike the sync flags of stock takes and supplier documents, these two are
// not marked notWritten. The category is read as text, whereas TenderType turns its own into a
// number, so compare the two only after converting one.
const FieldTable<Tender>& Tender::fields()
{
    using F = FieldTable<Tender>;
    // sguid (11) is written third: stored tenders have that order.
    static const F table(QStringLiteral("Tender"),
        {
            F::field<&Tender::id>(0, "id").in("id", JsonIn::integer),
            F::field<&Tender::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&Tender::sguid>(11, "sguid").in("sguid", JsonIn::text),
            F::field<&Tender::basketGuid>(2, "basketGuid").in("basket_guid", JsonIn::text),
            F::field<&Tender::tenderTypeGuid>(3, "tenderTypeGuid").in("tender_type_id", JsonIn::text),
            F::field<&Tender::category>(4, "category").in("category", JsonIn::text),
            F::field<&Tender::title>(5, "title").in("title", JsonIn::text),
            F::field<&Tender::amount>(6, "amount").in("amount", JsonIn::decimalText),
            F::field<&Tender::checked>(7, "checked").in("checked", JsonIn::integer),
            F::field<&Tender::createdAt>(8, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&Tender::updatedAt>(9, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&Tender::deletedAt>(10, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::syncFlag<&Tender::isUploaded>(12, "isUploaded"),
            F::syncFlag<&Tender::isSynced>(13, "isSynced"),
            F::field<&Tender::mid>(14, "mid").in("mid", JsonIn::text),
            F::field<&Tender::tid>(15, "tid").in("tid", JsonIn::text),
            F::field<&Tender::rrn>(16, "rrn").in("rrn", JsonIn::text),
            F::field<&Tender::authId>(17, "authId").in("auth_id", JsonIn::text),
            F::field<&Tender::cardMasked>(18, "cardMasked").in("card_masked", JsonIn::text),
            F::field<&Tender::resCode>(19, "resCode").in("res_code", JsonIn::text),
            F::field<&Tender::resDesc>(20, "resDesc").in("res_desc", JsonIn::text),
            F::field<&Tender::posEntryCode>(21, "posEntryCode").in("pos_entry_code", JsonIn::text),
            F::field<&Tender::cvr>(22, "cvr").in("cvr", JsonIn::text),
            F::field<&Tender::identifier>(23, "identifier").in("identifier", JsonIn::text),
            F::field<&Tender::tvr>(24, "tvr").in("tvr", JsonIn::text),
            F::field<&Tender::statusinfo>(25, "statusinfo").in("statusinfo", JsonIn::text),
            F::field<&Tender::certificate>(26, "certificate").in("certificate", JsonIn::text),
            F::field<&Tender::cvmresults>(27, "cvmresults").in("cvmresults", JsonIn::text),
            F::field<&Tender::budgetperiod>(28, "budgetperiod").in("budgetperiod", JsonIn::text),
            F::field<&Tender::transactionType>(29, "transactionType").in("transaction_type", JsonIn::text),
            F::field<&Tender::eftuuid>(30, "eftuuid").in("eftuuid", JsonIn::text),
        });
    // The table is built during the first call; later calls return the same object.
    return table;
}
