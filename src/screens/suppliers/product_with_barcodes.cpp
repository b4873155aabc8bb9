/*
 * Makes one pass over the received lines: it looks up each line's product, gathers the codes that
 * are still valid, and returns the entries for the labels.
 */
#include "screens/suppliers/product_with_barcodes.h"

#include "blocs/barcode_bloc.h"
#include "blocs/product_bloc.h"
#include "models/barcode.h"
#include "models/product.h"

std::vector<ProductWithBarcodes> productsWithBarcodes(
    const std::vector<ReceivedLabelLine>& lines, const ProductBloc& products, const BarcodeBloc& barcodes)
{
    std::vector<ProductWithBarcodes> entries;
    entries.reserve(lines.size());
    for (const ReceivedLabelLine& line : lines) {
        std::shared_ptr<Product> product = products.productByGuid(line.productGuid);
        if (!product)
            continue;
        ProductWithBarcodes entry {product, {}};
        for (auto& barcode : barcodes.barcodesOf(line.productGuid)) {
            if (!barcode->deletedAt.isValid())
                entry.barcodes.push_back(std::move(barcode));
        }
        // An entry leaves here with at least one barcode, so callers need no empty case; a product
        // without an SKU gets one whose text is empty.
        if (entry.barcodes.empty())
            entry.barcodes.push_back(std::make_shared<Barcode>(
                BarcodeFields {.productGuid = line.productGuid, .barcode = product->sku.value_or(QString())}));
        entries.push_back(std::move(entry));
    }
    return entries;
}
