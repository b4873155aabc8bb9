/*
 * Builds one kitchen slip as a byte array, from top to bottom: heading, date, store and cashier,
 * the selected basket lines, the basket's note and the cut. The generator writes into the same
 * array that the code appends bare line feeds to, so the order of the statements is the order on
 * paper. Font size, weight and alignment stay in force on the printer until changed, which is why
 * each block sets them back after use. Names come from the SlipLookup passed in, which must have
 * been filled for these lines.
 */
#include "resources/receipts/kitchen_order.h"

#include "resources/receipts/receipt_command_generator.h"
#include "resources/receipts/receipts_log.h"
#include "resources/receipts/slip_formats.h"

namespace {

// Decides whether a line belongs on this printer and logs the outcome. An empty category list
// accepts the line before its product is looked at, so even a line with an unknown product prints;
// with a list, such a line has no category and is refused.
bool kitchenLineSelected(const BasketLine& line, const std::shared_ptr<Product>& product, const QStringList& categories,
    const SlipLookup& lookup)
{
    if (categories.isEmpty()) {
        qCDebug(lcReceipts).noquote() << "Printed (all categories)}";
        return true;
    }
    const QString name = product ? textOr(product->name, QStringLiteral("Unkown")) : QStringLiteral("Unkown");
    // Goes through categoryOf, so a product with a stored parent is judged by the parent's
    // category, not its own.
    const auto category = product ? lookup.categoryOf(*product) : nullptr;
    if (!category) {
        qCWarning(lcReceipts).noquote() << "Kitchen order: no category found for product"
                                        << line.productGuid.value_or(QString()) << "- line skipped";
        return false;
    }
    const QString categoryName = category->name.value_or(QString());
    const bool selected = category->guid && categories.contains(*category->guid);
    qCDebug(lcReceipts).noquote() << (selected ? "Printed: Product: " : "Skipped: Product: ") + name
            + " - Category: " + categoryName;
    return selected;
}

} // namespace

QByteArray buildKitchenOrder(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines,
    const ReceiptPrinter& printer, const SlipLookup& lookup, const QDateTime& printedAt)
{
    const int width = slipWidth(printer);
    QByteArray bytes;
    ReceiptCommandGenerator out(bytes);

    if (!lookup.site)
        qCWarning(lcReceipts) << "Kitchen order: no signed-in site found";
    if (!lookup.cashier)
        qCWarning(lcReceipts).noquote() << "Kitchen order: cashier not found:"
                                        << basket.cashierGuid.value_or(QString());

    // Has to come first: it resets the printer and selects the code page that the text below is
    // encoded for.
    out.initializePrinter();
    out.setAlignment(1);
    out.setFontSize(2, 2);
    out.setBold(true);
    out.printLine(textOr(basket.documentNumber, QStringLiteral("B-0001")));
    bytes.append('\n');
    // The height comes first in setFontSize, so this is double height at normal width.
    out.setFontSize(2, 1);
    out.setBold(false);
    out.printLine(QStringLiteral("KITCHEN ORDER"));
    out.setFontSize(1, 1);
    bytes.append('\n');

    out.setAlignment(0);
    out.setBold(true);
    out.printLine(ReceiptCommandGenerator::formatColumns(
        QStringLiteral("Date: ") + slipDate(printedAt), QStringLiteral("Time: ") + slipTime(printedAt), width));
    out.setBold(false);
    out.printLine(QStringLiteral("Store: ")
        + (lookup.site ? textOr(lookup.site->name, QStringLiteral("Unknown Store")) : QStringLiteral("Unknown Store")));
    const QString fname = lookup.cashier ? textOr(lookup.cashier->fname, QStringLiteral("Unkown Cashier"))
                                         : QStringLiteral("Unkown Cashier");
    const QString sname = lookup.cashier ? lookup.cashier->sname.value_or(QString()) : QString();
    out.printLine(QStringLiteral("Cashier: ") + fname + QLatin1Char(' ') + sname);
    out.printLine(QStringLiteral("Printer: ") + textOr(printer.description, QStringLiteral("Unknown Printer")));
    bytes.append('\n');
    out.printSeparator(width);

    const QStringList categories = printer.kitchenPrinterCategories.value_or(QStringList());
    for (const auto& line : lines) {
        // A line with a parent belongs to another line and gets no row of its own.
        if (!line || (line->parent && !line->parent->isEmpty()))
            continue;
        const auto product = lookup.product(line->productGuid);
        if (!product)
            qCWarning(lcReceipts).noquote()
                << "Kitchen order: product not found:" << line->productGuid.value_or(QString());
        if (!kitchenLineSelected(*line, product, categories, lookup))
            continue;
        // Two spaces hold the unit's place, so the middle column is never empty.
        const QString unit = product && product->unit ? *product->unit : QStringLiteral("  ");
        const QString name = product ? textOr(product->name, QStringLiteral("Unkown")) : QStringLiteral("Unkown");
        const QString quantity = line->qty ? slipQuantity(*line->qty) : QStringLiteral("0");
        // Normal height, double width. On a 42-column printer the row is laid out in 21
        // characters, which fill 42 columns.
        out.setFontSize(1, 2);
        out.setBold(true);
        // Double width: each character takes two columns, so the row is laid out for half the line.
        out.printLine(ReceiptCommandGenerator::formatThreeColumns(quantity, unit, name, width / 2));
        out.setBold(false);
        // The note and the separators count on single width; at double width a full separator
        // would need twice the line.
        out.setFontSize(1, 1);
        if (line->note && !line->note->isEmpty())
            out.printLine(QStringLiteral("   Note: ") + *line->note);
    }

    bytes.append('\n');
    out.printSeparator(width);
    out.printLine(QStringLiteral("Note: ") + textOr(basket.note, QStringLiteral("No note")));
    bytes.append('\n');
    out.printSeparator(width);
    // Feeds blank lines ahead of the cut, below the last separator.
    bytes.append("\n\n");
    out.cutPaper();
    return bytes;
}
