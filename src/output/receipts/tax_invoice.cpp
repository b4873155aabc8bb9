/*
 * Turns a basket, its lines and the looked-up records into one byte buffer of printer commands.
 * buildReceipt creates the buffer, one command generator on it and a SlipWriter that refers to
 * both, so text written through any of the three lands in call order. The whole receipt is written
 * once per requested copy, then the merchant copies of the card tenders, then their customer
 * copies, and last the drawer pulse. The functions before it settle copies, title and pulse from
 * their arguments alone and never touch the buffer.
 */
#include "output/receipts/tax_invoice.h"

#include "output/receipts/receipt_command_generator.h"
#include "output/receipts/receipts_log.h"
#include "output/receipts/slip_formats.h"
#include "output/receipts/slip_sections.h"

#include <cmath>

#include <algorithm>

int receiptCopies(const std::optional<QString>& setting)
{
    int copies = 1;
    if (setting && !setting->trimmed().isEmpty()) {
        bool ok = false;
        const double value = setting->trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(value)) {
            qCDebug(lcReceipts).noquote() << QStringLiteral("Error parsing numberOfReceipts: ") + *setting
                    + QStringLiteral(" is not a number, using default value 1");
        } else {
            const double rounded = std::round(value); // halves away from zero
            // Compared while still a double, because a value such as 1e20 does not fit an int.
            // Once past this test the cast below only sees 1 to 10.
            if (rounded > kMaxReceiptCopies) {
                qCWarning(lcReceipts).noquote() << "numberOfReceipts:" << *setting << "is more than"
                                                << kMaxReceiptCopies << "- printing" << kMaxReceiptCopies;
                copies = kMaxReceiptCopies;
            } else if (rounded >= 1) {
                // "2.5" rounds to 3 and "0.5" to 1; "0.4" rounds to 0, skips this branch and keeps
                // the default of 1.
                copies = int(rounded);
            }
        }
    }
    qCDebug(lcReceipts).noquote() << QStringLiteral("numberOfReceipts: ") + QString::number(copies);
    return copies;
}

QString receiptTitle(const std::optional<qint64>& status)
{
    // A basket without a status is switched on as -1. A value with no case here gets the plain
    // "RECEIPT" title.
    switch (BasketStatus(status.value_or(-1))) {
    case BasketStatus::open:
    case BasketStatus::parked:
    case BasketStatus::sale:
        return QStringLiteral("TAX INVOICE");
    case BasketStatus::voided:
        return QStringLiteral("VOID");
    case BasketStatus::accountPayment:
        return QStringLiteral("ACCOUNT PAYMENT");
    case BasketStatus::pettyCash:
        return QStringLiteral("PETTY CASH RECEIPT");
    default:
        return QStringLiteral("RECEIPT");
    }
}

bool receiptOpensDrawer(const Basket& basket, const SlipLookup& lookup, bool openDrawer)
{
    if (!openDrawer)
        return false;
    const bool cash = std::any_of(lookup.tenders.begin(), lookup.tenders.end(),
        [](const auto& tender) { return tender && tender->title == QLatin1String("Cash"); });
    // Compared in whole cents, so a remainder such as 0.004 counts as no change while 0.01 does.
    return cash || std::round(basket.tenderChange.value_or(0) * 100) != 0;
}

namespace {

// Matches only a "Change" tender that is negative in whole cents: -5.00 gives -500 and matches,
// -0.004 gives 0 and does not. A positive one passes, which is why buildReceipt tests voided
// baskets separately.
bool isChangeTender(const Tender& tender)
{
    return tender.title == QLatin1String("Change") && std::llround(tender.amount.value_or(0) * 100) < 0;
}

} // namespace

QByteArray buildReceipt(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines, bool openDrawer,
    const ReceiptPrinter& printer, const SlipLookup& lookup)
{
    QByteArray bytes;
    ReceiptCommandGenerator out(bytes, slipCodePage(printer));
    SlipWriter slip {bytes, out, lookup, basket, slipWidth(printer)};
    const int copies = receiptCopies(lookup.copiesSetting);

    // Runs once for the whole buffer, not per copy, so a mode that one slip leaves set would carry
    // over into the next.
    out.initializePrinter();
    // A credit note names the invoice it corrects.
    const QString credits = lookup.refundedSale ? QStringLiteral("Refund of %1 (%2)")
                                                      .arg(textOr(lookup.refundedSale->documentNumber, QString()),
                                                          slipDateOrZeros(lookup.refundedSale->updatedAt))
                                                : QString();
    for (int copy = 0; copy < copies; ++copy) {
        const QString title = receiptTitle(basket.status);
        slip.heading(title, credits);
        // The VAT number hangs on the title's exact text, so a new wording in receiptTitle has to
        // be matched here.
        slip.shopBlock(title == QLatin1String("TAX INVOICE"));
        // A note of spaces only, or one holding the literal word "null", counts as no note.
        if (const QString note = basket.note.value_or(QString()).trimmed();
            !note.isEmpty() && note != QLatin1String("null"))
            out.printLine(QStringLiteral("Note: ") + note);
        slip.blank();
        slip.headerBlock();
        slip.customerBlock(true, true);
        slip.lineBlock(lines);
        slip.totalBlock(true);

        out.setAlignment(2);
        for (const auto& tender : lookup.tenders) {
            // The change is the "Change" line below, once; a void's change and its reversal both go.
            if (!tender || isChangeTender(*tender)
                || (basket.status == BasketStatus::voided && tender->title == QLatin1String("Change")))
                continue;
            // An account tender names the customer only when the basket has a communityGuid, as in
            // "Account (Jane) Tendered: "; otherwise the tender's own title is used.
            const QString method = tender->title == QLatin1String("Account") && basket.communityGuid
                ? QStringLiteral("Account (") + slip.customerName() + QLatin1Char(')')
                : textOr(tender->title, QStringLiteral("Unknown Method"));
            out.printLine(method + QStringLiteral(" Tendered: ") + slipMoney(tender->amount));
        }
        // Both figures come from the basket rather than from a sum of the rows above, so the
        // tenders skipped in the loop do not alter them.
        out.printLine(QStringLiteral("Tendered Total: ") + slipMoney(basket.tenderTotal));
        out.printLine(QStringLiteral("Change: ") + slipMoney(basket.tenderChange));
        // Undoes the alignment set for the tender rows before the rule and the next copy are
        // written.
        out.setAlignment(0);
        slip.blank();
        slip.rule();
        slip.closing();
    }

    const QString date = slipDateOrZeros(madeOrUpdated(basket));
    const QString time = slipTimeOrZeros(madeOrUpdated(basket));
    // The copy kind is the outer loop: with card tenders A and B the order is merchant A, merchant
    // B, customer A, customer B.
    for (const bool customerCopy : {false, true}) {
        for (const auto& tender : lookup.tenders) {
            if (!tender || tender->title != QLatin1String("PAX")
                || isVoidsCardCopy(basket.status == BasketStatus::voided, lookup.tenders, *tender))
                continue;
            // A missing amount does not stop the copy from printing. The warning sits inside both
            // passes, so it is logged once per copy.
            if (!tender->amount)
                qCWarning(lcReceipts).noquote()
                    << "Receipt: card payment without an amount:" << tender->guid.value_or(QString());
            printCardCopy(slip,
                CardCopy {.tender = *tender,
                    .customerCopy = customerCopy,
                    .kindLines = cardKindLines(*tender),
                    .documentNumber = slipText(basket.documentNumber),
                    .date = date,
                    .time = time,
                    .total = slipMoney(tender->amount),
                    .signatureLine = merchantCopyNeedsSignature(*tender)});
        }
    }

    // Appended after the loops, so the drawer is pulsed once however many receipts were asked for.
    if (receiptOpensDrawer(basket, lookup, openDrawer))
        out.openCashDrawer();
    return bytes;
}
