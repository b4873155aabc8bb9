/*
 * Builds the kitchen slip as printer bytes in memory and works out which kitchen printers a sale
 * concerns. Routing collects the categories of the sale's products and compares them with each
 * printer's wanted list; building then filters the lines by the list on the printer it is given.
 * In both places an empty list means all categories. Nothing is sent from here, and missing names
 * are replaced by placeholders so that the slip can still be made.
 */
#include "output/receipts/kitchen_order.h"

#include "output/receipts/receipt_command_generator.h"
#include "output/receipts/receipts_log.h"
#include "output/receipts/slip_formats.h"

#include <QSet>

namespace {

// An empty category list accepts the line before the product is looked at, so even a line with an
// unknown product is printed. With a list, the line needs a product whose category has a guid in
// that list; otherwise it is left out.
bool kitchenLineSelected(const BasketLine& line, const std::shared_ptr<Product>& product, const QStringList& categories,
    const SlipLookup& lookup)
{
    if (categories.isEmpty()) {
        qCDebug(lcReceipts).noquote() << "Printed (all categories)}";
        return true;
    }
    const QString name = product ? textOr(product->name, QStringLiteral("Unkown")) : QStringLiteral("Unkown");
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

// The quantity, unit and name on one row when they fit; otherwise the name wraps onto further rows
// under its own first letter, so that two dishes that differ at the end never print alike.
QStringList kitchenItemRows(const QString& quantity, const QString& unit, const QString& name, int width)
{
    using G = ReceiptCommandGenerator;
    // The 2 stands for the blanks between the three parts. At width 24, "2" and "ea" take 3
    // columns plus the 2 blanks, so a name of 19 columns still fits and one of 20 has to wrap.
    if (G::printedLength(quantity) + G::printedLength(unit) + G::printedLength(name) + 2 <= width)
        return {G::formatThreeColumns(quantity, unit, name, width)};
    QString prefix = quantity + QLatin1Char(' ') + unit + QLatin1Char(' ');
    // A line too narrow to hold the name beside its quantity puts it on rows of its own.
    if (width - G::printedLength(prefix) < 6) {
        QStringList rows {prefix};
        rows << G::wrapColumns(name, width);
        return rows;
    }
    const QStringList parts = G::wrapColumns(name, int(width - G::printedLength(prefix)));
    QStringList rows;
    // Later rows start with as many blanks as the prefix has printed columns. With "2 ea " that is
    // 5, which at width 24 leaves 19 for each part of the name.
    for (int i = 0; i < parts.size(); ++i)
        rows << (i == 0 ? prefix : QString(G::printedLength(prefix), QLatin1Char(' '))) + parts[i];
    return rows;
}

} // namespace

QByteArray buildKitchenOrder(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines,
    const ReceiptPrinter& printer, const SlipLookup& lookup, const QDateTime& printedAt)
{
    const int width = slipWidth(printer);
    QByteArray bytes;
    // The generator writes into the same array that is appended to directly below, so the order of
    // the statements is the order on paper.
    ReceiptCommandGenerator out(bytes, slipCodePage(printer));

    // A missing site or cashier is only logged; the placeholders further down stand in for them.
    if (!lookup.site)
        qCWarning(lcReceipts) << "Kitchen order: no signed-in site found";
    if (!lookup.cashier)
        qCWarning(lcReceipts).noquote() << "Kitchen order: cashier not found:"
                                        << basket.cashierGuid.value_or(QString());

    out.initializePrinter();
    out.setAlignment(1);
    out.setFontSize(2, 2);
    out.setBold(true);
    out.printLine(textOr(basket.documentNumber, QStringLiteral("B-0001")));
    bytes.append('\n');
    out.setFontSize(2, 1);
    out.setBold(false);
    out.printLine(QStringLiteral("KITCHEN ORDER"));
    out.setFontSize(1, 1);
    bytes.append('\n');

    out.setAlignment(0);
    out.setBold(true);
    // These are the date and time passed in by the caller, not values read from the basket.
    out.printLine(ReceiptCommandGenerator::formatColumns(
        QStringLiteral("Date: ") + slipDate(printedAt), QStringLiteral("Time: ") + slipTime(printedAt), width));
    out.setBold(false);
    out.printLine(QStringLiteral("Store: ")
        + (lookup.site ? textOr(lookup.site->name, QStringLiteral("Unknown Store")) : QStringLiteral("Unknown Store")));
    const QString fname = lookup.cashier ? textOr(lookup.cashier->fname, QStringLiteral("Unkown Cashier"))
                                         : QStringLiteral("Unkown Cashier");
    // A missing surname becomes empty text, unlike the first name, which gets a placeholder.
    const QString sname = lookup.cashier ? lookup.cashier->sname.value_or(QString()) : QString();
    out.printLine(QStringLiteral("Cashier: ") + fname + QLatin1Char(' ') + sname);
    out.printLine(QStringLiteral("Printer: ") + textOr(printer.description, QStringLiteral("Unknown Printer")));
    bytes.append('\n');
    out.printSeparator(width);

    // A printer with no list set is treated like one with an empty list and takes all categories.
    const QStringList categories = printer.kitchenPrinterCategories.value_or(QStringList());
    for (const auto& line : lines) {
        // A line that names a parent gets no row of its own, and neither its product nor its note
        // is looked at.
        if (!line || (line->parent && !line->parent->isEmpty()))
            continue;
        const auto product = lookup.product(line->productGuid);
        if (!product)
            qCWarning(lcReceipts).noquote()
                << "Kitchen order: product not found:" << line->productGuid.value_or(QString());
        if (!kitchenLineSelected(*line, product, categories, lookup))
            continue;
        // Two blanks hold the place of a missing unit. A unit that is set but empty stays empty.
        const QString unit = product && product->unit ? *product->unit : QStringLiteral("  ");
        const QString name = product ? textOr(product->name, QStringLiteral("Unkown")) : QStringLiteral("Unkown");
        const QString quantity = line->qty ? slipQuantity(*line->qty) : QStringLiteral("0");
        out.setFontSize(1, 2);
        out.setBold(true);
        // Double width: each character takes two columns, so the row is laid out for half the line.
        for (const QString& row : kitchenItemRows(quantity, unit, name, width / 2))
            out.printLine(row);
        // Bold and size stay in force until changed, so both are put back before the note and the
        // next line are printed.
        out.setBold(false);
        out.setFontSize(1, 1);
        if (line->note && !line->note->isEmpty())
            out.printLine(QStringLiteral("   Note: ") + *line->note);
    }

    bytes.append('\n');
    out.printSeparator(width);
    out.printLine(QStringLiteral("Note: ") + textOr(basket.note, QStringLiteral("No note")));
    bytes.append('\n');
    out.printSeparator(width);
    // The blank lines move the last text past the cutter before the paper is cut.
    bytes.append("\n\n");
    out.cutPaper();
    return bytes;
}

// The product's own category comes first. For type 4 the parent's category is added when it is set
// and different: own A and parent B give A, B, while own A and parent A give just A.
QStringList kitchenCategoriesOf(const Product& product, const ProductLookup& productOf)
{
    QStringList categories;
    if (product.categoryGuid && !product.categoryGuid->isEmpty())
        categories << *product.categoryGuid;
    if (product.type == 4) {
        if (const auto parent = productOf(product.parent); parent && parent->categoryGuid
            && !parent->categoryGuid->isEmpty() && !categories.contains(*parent->categoryGuid))
            categories << *parent->categoryGuid;
    }
    return categories;
}

std::vector<KitchenRoute> kitchenRoutes(const std::vector<std::shared_ptr<BasketLine>>& lines,
    const std::vector<std::shared_ptr<ReceiptPrinter>>& printers, const ProductLookup& productOf)
{
    // A set, so that several products of one category count once. A line whose product isn't found
    // adds nothing and can't bring in a printer that has a category list.
    QSet<QString> categories;
    for (const auto& line : lines) {
        if (!line)
            continue;
        if (const auto product = productOf(line->productGuid)) {
            for (const QString& category : kitchenCategoriesOf(*product, productOf))
                categories.insert(category);
        }
    }
    std::vector<KitchenRoute> routes;
    for (const auto& printer : printers) {
        // An unset kitchen flag counts as not being a kitchen printer.
        if (!printer || !printer->isKitchenPrinter.value_or(false))
            continue;
        const QString description = printer->description.value_or(QString());
        qCDebug(lcReceipts).noquote() << QStringLiteral("Printing kitchen order for printer: ") + description;
        const QStringList wanted = printer->kitchenPrinterCategories.value_or(QStringList());
        // Such a printer gets a route whatever the sale holds, even if no category was collected.
        if (wanted.isEmpty()) {
            qCDebug(lcReceipts).noquote() << QStringLiteral("Printing all categories for printer: ") + description;
            routes.push_back({printer, {}});
            continue;
        }
        // Keeps the order of the printer's own list: wanted A, B, C against a sale with C and A
        // gives A, C.
        QStringList matching;
        for (const QString& category : wanted) {
            if (categories.contains(category))
                matching << category;
        }
        // The printer has to be skipped here. A route with an empty list would look the same as
        // the one made above for a printer that takes all categories.
        if (matching.isEmpty()) {
            qCDebug(lcReceipts).noquote() << QStringLiteral("No matching categories found for printer: ") + description;
            continue;
        }
        qCDebug(lcReceipts).noquote() << QStringLiteral("Matching categories: ") + matching.join(QStringLiteral(", "));
        routes.push_back({printer, matching});
    }
    return routes;
}
