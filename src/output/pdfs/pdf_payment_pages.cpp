/*
 * Builds the heading and signature blocks that several payment documents put into their own page
 * bodies. It keeps no state and places nothing on a page itself; callers receive the finished
 * blocks.
 */
#include "output/pdfs/pdf_payment_pages.h"

#include "output/pdfs/sale_document_frame.h"

using namespace pdf;
using namespace sale_frame;

namespace payment_pages {

BlockPtr heading(
    const std::optional<QByteArray>& logo, const QString& storeName, const QString& title, const StoreDetails& details)
{
    // An empty value yields a null block in place of a label with nothing beside it. DATE, CASHIER
    // and COMPANY bypass this helper, so they are passed on even when empty.
    const auto optionalPair = [](const QString& labelText, const QString& valueText) -> BlockPtr {
        return valueText.isEmpty() ? nullptr : labelled(labelText, valueText);
    };
    const BlockPtr first = detailColumn(
        {labelled(QStringLiteral("DATE"), dateTime(details.date)), optionalPair(QStringLiteral("EMAIL"), details.email),
            optionalPair(QStringLiteral("PHONE NUMBER"), details.phoneNumber),
            optionalPair(QStringLiteral("TAX NUMBER"), details.taxNumber),
            labelled(QStringLiteral("CASHIER"), details.cashierName)});
    const BlockPtr second = detailColumn({labelled(QStringLiteral("COMPANY"), details.companyName),
        optionalPair(QStringLiteral("REG. NUMBER"), details.registrationNumber),
        labelledAddress(QStringLiteral("ADDRESS"), details.storeAddress)});
    // Stacked into one block, so a page break does not part the title from the details unless the
    // stack is taller than a page.
    return stack(
        {titleBar(logo, storeName, title), detailRow({first, columnSpacer(), second, columnSpacer()}), gap(15)},
        Align::stretch);
}

BlockPtr signatureBlock()
{
    // The line to sign on is a text of 76 dots, so its length follows the font of the value style.
    return stack({text(QStringLiteral("SIGNED"), label()), gap(10), text(QString(76, QLatin1Char('.')), value())});
}

} // namespace payment_pages
