/*
 * Builds the slips for a card payment that did not go through, for a sale or for an account
 * payment. Both public builders hand over to buildFailedSlips, which writes one basket slip and
 * then a merchant and a customer card copy into the same buffer. The number-of-receipts setting
 * plays no part, and no tender rows are written.
 */
#include "output/receipts/unsuccessful_transaction.h"

#include "output/receipts/receipt_command_generator.h"
#include "output/receipts/slip_formats.h"
#include "output/receipts/slip_sections.h"
#include "output/receipts/unsuccessful_account_payment.h"

#include <cmath>

namespace {

// A null lines pointer leaves the line block out, as for an account payment. An empty vector is
// different: it still goes through lineBlock.
QByteArray buildFailedSlips(const QString& amountCentsText, const Basket& basket,
    const std::vector<std::shared_ptr<BasketLine>>* lines, const ReceiptPrinter& printer, const SlipLookup& lookup,
    const Tender& tender)
{
    QByteArray bytes;
    ReceiptCommandGenerator out(bytes, slipCodePage(printer));
    SlipWriter slip {bytes, out, lookup, basket, slipWidth(printer)};
    out.initializePrinter();
    slip.heading(unsuccessfulTitle(basket.status));
    slip.shopBlock();
    slip.blank();
    slip.headerBlock();
    if (lines)
        slip.lineBlock(*lines);
    slip.totalBlock();
    slip.rule();
    slip.closing();

    const QString date = slipDateOrZeros(madeOrUpdated(basket));
    const QString time = slipTimeOrZeros(madeOrUpdated(basket));
    // The amount on both copies is the one requested from the terminal, taken from
    // amountCentsText, not tender.amount. Signature and thanks lines are switched off because
    // nothing was paid.
    for (const bool customerCopy : {false, true}) {
        printCardCopy(slip,
            CardCopy {.tender = tender,
                .customerCopy = customerCopy,
                .kindLines = {QStringLiteral("TRANSACTION UNSUCCESSFUL")},
                .documentNumber = slipText(basket.documentNumber),
                .date = date,
                .time = time,
                .total = centsAsMoney(amountCentsText),
                .signatureLine = false,
                .thanks = false});
    }
    return bytes;
}

} // namespace

QString unsuccessfulTitle(const std::optional<qint64>& status)
{
    // A missing status is switched on as -1. Unlike on the normal receipt, a failed account
    // payment shares its title with a failed sale.
    switch (BasketStatus(status.value_or(-1))) {
    case BasketStatus::open:
    case BasketStatus::parked:
    case BasketStatus::sale:
    case BasketStatus::accountPayment:
        return QStringLiteral("UNSUCCESSFUL TRANSACTION");
    case BasketStatus::voided:
        return QStringLiteral("TAX INVOICE");
    case BasketStatus::pettyCash:
        return QStringLiteral("PETTY CASH RECEIPT");
    default:
        return QStringLiteral("RECEIPT");
    }
}

QString centsAsMoney(const QString& amountCentsText)
{
    bool ok = false;
    const double cents = amountCentsText.trimmed().toDouble(&ok);
    // cents is a double, so the division keeps the fraction: " 1999 " is trimmed and gives 19.99.
    // Text such as "inf" parses successfully, and the finite check turns it into 0.
    return slipMoney(ok && std::isfinite(cents) ? cents / 100 : 0);
}

QByteArray buildUnsuccessfulReceipt(const QString& amountCentsText, const Basket& basket,
    const std::vector<std::shared_ptr<BasketLine>>& lines, const ReceiptPrinter& printer, const SlipLookup& lookup,
    const Tender& tender)
{
    // Only the vector's address is passed on; it is used during this call and not kept.
    return buildFailedSlips(amountCentsText, basket, &lines, printer, lookup, tender);
}

QByteArray buildUnsuccessfulAccountPaymentReceipt(const QString& amountCentsText, const Basket& basket,
    const ReceiptPrinter& printer, const SlipLookup& lookup, const Tender& tender)
{
    return buildFailedSlips(amountCentsText, basket, nullptr, printer, lookup, tender);
}
